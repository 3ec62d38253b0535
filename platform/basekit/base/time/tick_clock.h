// Where message loops read the time. Loops read it through this interface so that tests can
// drive delayed tasks and timers with a clock of their own instead of waiting.
#ifndef BASE_TIME_TICK_CLOCK_H_
#define BASE_TIME_TICK_CLOCK_H_

#include "base/time/time.h"

namespace base {

class TickClock {
 public:
  virtual ~TickClock() = default;
  // May be called from any thread.
  virtual TimeTicks NowTicks() const = 0;
};

}  // namespace base

#endif  // BASE_TIME_TICK_CLOCK_H_
