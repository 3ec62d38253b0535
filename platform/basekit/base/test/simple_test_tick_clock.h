// A clock that moves only when a test moves it. Thread-safe, so loops of other threads may read
// it while the test advances it.
#ifndef BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
#define BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_

#include <atomic>
#include <cstdint>

#include "base/time/tick_clock.h"

namespace base {

class SimpleTestTickClock : public TickClock {
 public:
  // Starts away from the null value, which the loops read as "no time".
  SimpleTestTickClock() : now_us_(1000000) {}

  TimeTicks NowTicks() const override { return TimeTicks::FromInternalValue(now_us_.load()); }
  void Advance(TimeDelta delta) { now_us_.fetch_add(delta.InMicroseconds()); }

 private:
  std::atomic<int64_t> now_us_;
};

}  // namespace base

#endif  // BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
