// Sleeping and wall-clock time in the units the engine's loops and reports use.
#ifndef ENGINE_TRANSPORT_UTIL_TIME_UTILS_H_
#define ENGINE_TRANSPORT_UTIL_TIME_UTILS_H_

#include <cstdint>

namespace ostrel {

// The loops sleep in whole milliseconds: the microseconds are divided by 1,000 and the rest is
// dropped, so a request below 1,000 microseconds does not sleep at all.
constexpr int SleepMillisecondsFor(int microseconds) { return microseconds / 1000; }

// Suspends the calling thread for SleepMillisecondsFor(microseconds) milliseconds.
void SleepMicroseconds(int microseconds);

struct TimeOfDay {
  int32_t seconds;       // since 1 January 1970, UTC
  int32_t microseconds;  // the milliseconds of the time times 1,000
};

// The wall-clock time with millisecond resolution.
TimeOfDay GetTimeOfDay();

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_TIME_UTILS_H_
