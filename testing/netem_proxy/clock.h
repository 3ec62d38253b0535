// Where the relay takes its time from. The impairment core never reads a clock itself: it is
// handed the arrival time of each packet, so tests can drive it with made-up times.
#ifndef TESTING_NETEM_PROXY_CLOCK_H_
#define TESTING_NETEM_PROXY_CLOCK_H_

#include <cstdint>

namespace sorvetil::netem {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a clock that never goes back; the origin is arbitrary.
  virtual int64_t NowMicros() const = 0;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_CLOCK_H_
