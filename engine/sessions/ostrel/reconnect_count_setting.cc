/*
 * Stores the count as given in an atomic, so threads may set and read it without a lock.
 */
#include "engine/sessions/ostrel/reconnect_count_setting.h"

#include <atomic>

namespace ostrel {
namespace {

std::atomic<int> g_reconnect_count{kDefaultReconnectCountSetting};

}  // namespace

void OAPISetReconnectCount(int count) {
  g_reconnect_count.store(count);
}

int GetReconnectCountSetting() {
  return g_reconnect_count.load();
}

}  // namespace ostrel
