/*
 * Pairs a flag with a condition variable under one mutex. Signal sets the flag, and an automatic
 * event clears it in the same locked section that saw it set, so two callers cannot share one
 * signal. Signals are not counted: two before a wait let one caller through.
 */
#include "base/synchronization/waitable_event.h"

#include <chrono>

namespace base {

WaitableEvent::WaitableEvent(bool manual_reset, bool initially_signaled)
    : manual_reset_(manual_reset), signaled_(initially_signaled) {}

void WaitableEvent::Signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = true;
  if (manual_reset_)
    signaled_changed_.notify_all();
  else
    signaled_changed_.notify_one();
}

void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() {
  std::lock_guard<std::mutex> hold(mutex_);
  bool was_signaled = signaled_;
  if (!manual_reset_) signaled_ = false;
  return was_signaled;
}

void WaitableEvent::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate covers a signal given before the wait as well as a spurious wakeup.
  signaled_changed_.wait(hold, [this] { return signaled_; });
  if (!manual_reset_) signaled_ = false;
}

bool WaitableEvent::TimedWait(TimeDelta max_time) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto limit =
      std::chrono::microseconds(max_time.InMicroseconds() > 0 ? max_time.InMicroseconds() : 0);
  if (!signaled_changed_.wait_for(hold, limit, [this] { return signaled_; })) return false;
  if (!manual_reset_) signaled_ = false;
  return true;
}

}  // namespace base
