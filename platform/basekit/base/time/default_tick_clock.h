#ifndef BASE_TIME_DEFAULT_TICK_CLOCK_H_
#define BASE_TIME_DEFAULT_TICK_CLOCK_H_

#include "base/time/tick_clock.h"

namespace base {

// The real monotonic clock; one process-wide instance that is never destroyed, so loops may
// keep a pointer to it for their whole life.
class DefaultTickClock : public TickClock {
 public:
  static const DefaultTickClock* GetInstance();

  TimeTicks NowTicks() const override;
};

}  // namespace base

#endif  // BASE_TIME_DEFAULT_TICK_CLOCK_H_
