/*
 * Supplies the clock for timed waits: the steady clock, or a test's clock while one is set.
 */
#include "platform/winstub/wait_clock.h"

#include <atomic>
#include <chrono>

namespace winstub {
namespace {

class MonotonicWaitClock : public WaitClock {
 public:
  std::int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void WaitUntil(std::condition_variable& condition,
                 std::unique_lock<std::mutex>& lock,
                 std::int64_t deadline_ms) override {
    // The deadline counts from the same steady_clock epoch as NowMs(), so the two must change
    // together.
    condition.wait_until(lock, std::chrono::steady_clock::time_point(
                                   std::chrono::milliseconds(deadline_ms)));
  }
};

std::atomic<WaitClock*> g_test_clock{nullptr};

}  // namespace

WaitClock& CurrentWaitClock() {
  static MonotonicWaitClock* monotonic = new MonotonicWaitClock();  // used during exit too
  WaitClock* test_clock = g_test_clock.load();
  return test_clock ? *test_clock : *monotonic;
}

void SetWaitClockForTesting(WaitClock* clock) {
  // Only the pointer is kept, so the clock must outlive its use here and in waits already begun.
  g_test_clock.store(clock);
}

}  // namespace winstub
