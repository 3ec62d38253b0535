// A task waiting in a message loop, with where it came from and when it is due.
#ifndef BASE_PENDING_TASK_H_
#define BASE_PENDING_TASK_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/time/time.h"

namespace base {

struct PendingTask {
  PendingTask(const tracked_objects::Location& posted_from, const Closure& task,
              TimeTicks delayed_run_time, int sequence_num);

  // Earlier due time first; equal times in posting order.
  bool RunsBefore(const PendingTask& other) const;

  Closure task;
  tracked_objects::Location posted_from;
  // Null for a task that is due at once.
  TimeTicks delayed_run_time;
  // Posting order, to keep delayed tasks of equal due time in order.
  int sequence_num;
};

}  // namespace base

#endif  // BASE_PENDING_TASK_H_
