/*
 * Simulated time that moves only inside WaitUntil, which jumps to the deadline plus the chosen
 * lateness and returns at once until the end is reached.
 */
#include "platform/dshow/test/late_wake_clock.h"

#include <algorithm>

namespace dshow {

LateWakeClock::LateWakeClock(Duration run_for, Lateness lateness)
    : start_(std::chrono::steady_clock::time_point() + std::chrono::hours(1)),
      end_(start_ + run_for),
      lateness_(std::move(lateness)),
      now_(start_) {}

bool LateWakeClock::WaitForEnd(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(lock_);
  return ended_.wait_for(hold, wait, [this] { return at_end_; });
}

StreamingClock::TimePoint LateWakeClock::Now() {
  std::lock_guard<std::mutex> hold(lock_);
  return now_;
}

bool LateWakeClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              TimePoint deadline, const std::function<bool()>& stopping) {
  if (stopping()) return true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (now_ < end_) {
      // Time never runs back or passes end_: with a run of 5 s, a deadline at 1 s and 3 s of
      // lateness give 4 s.
      now_ = std::min(end_, std::max(now_, deadline) + lateness_(wakes_++));
      return false;
    }
    at_end_ = true;
  }
  // lock_ is already released here, so Now and WaitForEnd work while the streaming thread rests.
  ended_.notify_all();
  wake.wait(lock, stopping);
  return true;
}

}  // namespace dshow
