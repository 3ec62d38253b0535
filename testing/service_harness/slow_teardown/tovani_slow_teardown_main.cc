// The service program with a media shutdown that hangs for 20 s, longer than the exit
// watchdog's 3 s: what the watchdog's process test runs in place of tovani.
#include <chrono>
#include <thread>

#include "base/logging.h"
#include "service/content/broadcast_loop.h"
#include "service/content/tovani_entry.h"

namespace {

void HangInShutdown() {
  LOG(INFO) << "Teardown hangs for 20 s";
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

}  // namespace

int main(int argc, char** argv) {
  content::BroadcastLoop::SetBeforeShutdownHookForTesting(&HangInShutdown);
  return content::TovaniMain(argc, argv);
}
