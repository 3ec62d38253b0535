// The sample clock of a synthetic device: period n of a stream falls due at its start plus n
// periods on the monotonic clock, however late the device's thread gets to run. A thread that
// wakes late hands over, at once, every period that fell due meanwhile, as a real capture
// device's buffer holds what it captured while nobody read it, so what the device delivers
// keeps pace with the time that passed. The buffer holds at most `max_owed` periods: of a
// longer stall the older periods are lost, counted for the device to move its own clock past
// them. Pure (the caller gives the time) and header-only, so that the virtual audio bus, a
// library of its own, keeps its clock by it too.
#ifndef PLATFORM_DSHOW_PERIOD_SCHEDULE_H_
#define PLATFORM_DSHOW_PERIOD_SCHEDULE_H_

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace dshow {

class PeriodSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // What one wake-up owes.
  struct Due {
    int64_t lost = 0;   // periods the buffer could not hold, before the first one handed over
    int64_t count = 0;  // periods to hand over now, in order
  };

  PeriodSchedule(Clock::duration period, int64_t max_owed, Clock::time_point start)
      : period_(period.count() > 0 ? period : Clock::duration(1)),
        max_owed_(std::max<int64_t>(1, max_owed)),
        start_(start) {}

  // When the next period falls due.
  Clock::time_point next_deadline() const { return start_ + period_ * next_; }
  // Periods handed over or lost so far.
  int64_t periods() const { return next_; }

  // The periods due by `now` that were not handed over yet; they count as handed over.
  Due Take(Clock::time_point now) {
    Due due;
    if (now < start_) return due;
    const int64_t due_by_now = (now - start_) / period_ + 1;
    const int64_t owed = due_by_now - next_;
    if (owed <= 0) return due;
    due.count = std::min(owed, max_owed_);
    due.lost = owed - due.count;
    next_ = due_by_now;
    return due;
  }

 private:
  const Clock::duration period_;
  const int64_t max_owed_;
  const Clock::time_point start_;
  int64_t next_ = 0;  // the number of the next period to fall due
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_PERIOD_SCHEDULE_H_
