/*
 * Fills in a queued task's record and orders two such records.
 */
#include "base/pending_task.h"

namespace base {

PendingTask::PendingTask(const tracked_objects::Location& posted_from, const Closure& task,
                         TimeTicks delayed_run_time, int sequence_num)
    : task(task),
      posted_from(posted_from),
      delayed_run_time(delayed_run_time),
      sequence_num(sequence_num) {}

bool PendingTask::RunsBefore(const PendingTask& other) const {
  // On a tie, INT_MAX minus INT_MIN as unsigned is 0xFFFFFFFF, which casts to -1, so the task
  // numbered just before the wrap still goes first.
  if (delayed_run_time != other.delayed_run_time) return delayed_run_time < other.delayed_run_time;
  // The counter wraps after 2^31 posts; differences stay right across the wrap.
  return static_cast<int>(static_cast<unsigned>(sequence_num) -
                          static_cast<unsigned>(other.sequence_num)) < 0;
}

}  // namespace base
