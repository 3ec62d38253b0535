/*
 * Keeps one process-wide integer in an atomic, so threads may set and read it without a lock.
 */
#include "engine/sessions/download/play_network_type.h"

#include <atomic>

namespace ostrel {
namespace {

std::atomic<int> g_play_network_type{0};

}  // namespace

void SetPlayNetworkType(int type) { g_play_network_type.store(type); }

int GetPlayNetworkType() { return g_play_network_type.load(); }

}  // namespace ostrel
