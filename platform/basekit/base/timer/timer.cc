#include "base/timer/timer.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"

namespace base {

Timer::Timer(bool is_repeating) : is_repeating_(is_repeating), weak_factory_(this) {}

Timer::~Timer() { Stop(); }

void Timer::Start(const tracked_objects::Location& posted_from, TimeDelta delay,
                  const Closure& user_task) {
  posted_from_ = posted_from;
  delay_ = delay;
  user_task_ = user_task;
  Reset();
}

void Timer::Stop() {
  is_running_ = false;
  weak_factory_.InvalidateWeakPtrs();
}

void Timer::Reset() {
  DCHECK(!user_task_.is_null());
  if (user_task_.is_null()) return;
  Stop();
  PostScheduledTask();
}

void Timer::PostScheduledTask() {
  MessageLoop* loop = MessageLoop::current();
  DCHECK(loop) << "a timer needs a message loop on its thread";
  if (!loop) return;
  DCHECK(!loop_ || loop_ == loop) << "a timer stays on the thread that started it";
  loop_ = loop;
  is_running_ = true;
  loop->PostDelayedTask(posted_from_, Bind(&Timer::RunScheduledTask, weak_factory_.GetWeakPtr()),
                        delay_);
}

void Timer::RunScheduledTask() {
  // The task may stop, restart or delete this timer, so the next run is arranged first and the
  // task is run from a copy.
  Closure task = user_task_;
  if (is_repeating_)
    PostScheduledTask();
  else
    is_running_ = false;
  task.Run();
}

}  // namespace base
