// An event one thread waits on until another signals it: how a starting thread tells its owner
// that it is ready, and how the default pump sleeps until work arrives.
#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <condition_variable>
#include <mutex>

#include "base/time/time.h"

namespace base {

class WaitableEvent {
 public:
  // A manual-reset event stays signalled until Reset(); an automatic one lets exactly one
  // waiter through per Signal() and is then unsignalled again.
  WaitableEvent(bool manual_reset, bool initially_signaled);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Signal();
  void Reset();
  // For an automatic event a true answer consumes the signal.
  bool IsSignaled();
  void Wait();
  // False when the time ran out before the event was signalled.
  bool TimedWait(TimeDelta max_time);

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable signaled_changed_;
  bool signaled_;  // Guarded by mutex_.
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
