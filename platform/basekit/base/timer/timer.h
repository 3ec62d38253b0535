// Timers that post their task to the loop of the thread that started them.
//
//   base::RepeatingTimer<StatusReport> timer_;
//   timer_.Start(FROM_HERE, base::TimeDelta::FromSeconds(5), this, &StatusReport::DoSendLog);
//
// Starting a running timer starts it anew from now; Reset() does the same with the same delay
// and task. Stop(), and destroying the timer, drop the pending run. A timer is used on one
// thread, the one that started it.
#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include "base/bind.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"

namespace base {

class MessageLoop;

class Timer {
 public:
  // A repeating timer runs its task every delay until stopped; a one-shot one runs it once.
  explicit Timer(bool is_repeating);
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void Start(const tracked_objects::Location& posted_from, TimeDelta delay,
             const Closure& user_task);
  void Stop();
  // Restarts the timer from now with its delay and task; starts a stopped timer that has them.
  void Reset();

  bool IsRunning() const { return is_running_; }
  TimeDelta GetCurrentDelay() const { return delay_; }

 private:
  void PostScheduledTask();
  void RunScheduledTask();

  const bool is_repeating_;
  bool is_running_ = false;
  tracked_objects::Location posted_from_;
  TimeDelta delay_;
  Closure user_task_;
  MessageLoop* loop_ = nullptr;
  // A restart or a stop invalidates the pending run rather than finding and removing it.
  WeakPtrFactory<Timer> weak_factory_;
};

template <class Receiver>
class OneShotTimer : public Timer {
 public:
  OneShotTimer() : Timer(false) {}

  using Timer::Start;

  void Start(const tracked_objects::Location& posted_from, TimeDelta delay, Receiver* receiver,
             void (Receiver::*method)()) {
    Timer::Start(posted_from, delay, Bind(method, Unretained(receiver)));
  }
};

template <class Receiver>
class RepeatingTimer : public Timer {
 public:
  RepeatingTimer() : Timer(true) {}

  using Timer::Start;

  void Start(const tracked_objects::Location& posted_from, TimeDelta delay, Receiver* receiver,
             void (Receiver::*method)()) {
    Timer::Start(posted_from, delay, Bind(method, Unretained(receiver)));
  }
};

}  // namespace base

#endif  // BASE_TIMER_TIMER_H_
