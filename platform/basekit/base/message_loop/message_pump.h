// What waits for work under a message loop. The loop hands its pump a Delegate (itself) and the
// pump calls back for tasks whenever it sees fit: the kit's own pumps run a loop of their own,
// while a pump that lives inside someone else's event loop (a browser's UI thread) runs work
// from that loop's dispatch and returns from Run() at once.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include "base/time/time.h"

namespace base {

class MessagePump {
 public:
  class Delegate {
   public:
    // Runs at most one due task; true when one ran (there may be more).
    virtual bool DoWork() = 0;
    // Runs at most one delayed task that is due; true when one ran. Always stores the due time
    // of the next delayed task, null when none waits.
    virtual bool DoDelayedWork(TimeTicks* next_delayed_work_time) = 0;
    // Called when nothing else is to be done; true when it did something.
    virtual bool DoIdleWork() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  MessagePump() = default;
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;
  virtual ~MessagePump() = default;

  // Runs work for the delegate until Quit(). Runs may nest.
  virtual void Run(Delegate* delegate) = 0;
  // Ends the innermost Run() once the current callback returns.
  virtual void Quit() = 0;
  // Any thread: a task was added; call DoWork soon.
  virtual void ScheduleWork() = 0;
  // The loop's thread: call DoDelayedWork no later than this time.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
