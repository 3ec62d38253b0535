/*
 * Reads CLOCK_MONOTONIC in whole microseconds, dropping fractions: 2 s and 1999 ns give 2000001.
 */
#include "testing/netem_proxy/monotonic_clock.h"

#include <time.h>

namespace sorvetil::netem {

int64_t MonotonicClock::NowMicros() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t MonotonicNowMs() { return MonotonicClock().NowMicros() / 1000; }

}  // namespace sorvetil::netem
