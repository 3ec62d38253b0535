#include "platform/winstub/manual_wait_clock.h"

#include <vector>

namespace winstub {

std::int64_t ManualWaitClock::NowMs() {
  std::lock_guard<std::mutex> hold(lock_);
  return now_ms_;
}

void ManualWaitClock::WaitUntil(std::condition_variable& condition,
                                std::unique_lock<std::mutex>& lock,
                                std::int64_t deadline_ms) {
  const Sleeper sleeper{&condition, lock.mutex()};
  {
    // The time is looked at and the sleeper entered in one step, so an Advance either comes
    // before (and the deadline is seen as passed) or finds the sleeper to wake.
    std::lock_guard<std::mutex> hold(lock_);
    if (now_ms_ >= deadline_ms)
      return;
    sleepers_.insert(sleeper);
    ++waits_begun_;
  }
  sleepers_changed_.notify_all();
  condition.wait(lock);
  std::lock_guard<std::mutex> hold(lock_);
  sleepers_.erase(sleepers_.find(sleeper));
}

void ManualWaitClock::Advance(std::int64_t ms) {
  std::vector<Sleeper> to_wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    now_ms_ += ms;
    to_wake.assign(sleepers_.begin(), sleepers_.end());
  }
  // Taking each sleeper's own lock orders the notice after its wait began.
  for (const Sleeper& sleeper : to_wake) {
    std::lock_guard<std::mutex> hold(*sleeper.second);
    sleeper.first->notify_all();
  }
}

void ManualWaitClock::WaitForSleepers(std::size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  sleepers_changed_.wait(hold, [&] { return sleepers_.size() >= count; });
}

std::size_t ManualWaitClock::sleepers() {
  std::lock_guard<std::mutex> hold(lock_);
  return sleepers_.size();
}

std::size_t ManualWaitClock::waits_begun() {
  std::lock_guard<std::mutex> hold(lock_);
  return waits_begun_;
}

void ManualWaitClock::WaitForWaitsBegun(std::size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  sleepers_changed_.wait(hold, [&] { return waits_begun_ >= count; });
}

}  // namespace winstub
