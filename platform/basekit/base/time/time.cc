#include "base/time/time.h"

#include <time.h>

namespace base {

int64_t TimeDelta::InMillisecondsRoundedUp() const {
  int64_t result = delta_ / kMicrosecondsPerMillisecond;
  if (delta_ > result * kMicrosecondsPerMillisecond) ++result;
  return result;
}

TimeTicks TimeTicks::Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The monotonic clock starts near boot; one microsecond added keeps a reading from ever being
  // the null value.
  return TimeTicks(static_cast<int64_t>(now.tv_sec) * TimeDelta::kMicrosecondsPerSecond +
                   now.tv_nsec / 1000 + 1);
}

}  // namespace base
