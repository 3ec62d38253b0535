// The two platform readings the clock is built on. The real source reads the system; tests
// hand the clock a source of their own to drive time, wraps included.
#ifndef ENGINE_TRANSPORT_AVFORMAT_CLOCK_SOURCE_H_
#define ENGINE_TRANSPORT_AVFORMAT_CLOCK_SOURCE_H_

#include <cstdint>

namespace avformat {

class ClockSource {
 public:
  virtual ~ClockSource() = default;

  // Milliseconds since an arbitrary start as a 32-bit counter: it wraps every 2^32 ms (about
  // 49.7 days). Called from any thread.
  virtual uint32_t TimerMs() = 0;
  // Wall-clock time as a count of 100-nanosecond units since 1601-01-01 UTC.
  virtual uint64_t SystemFileTime() = 0;
};

// The 100-nanosecond count of 1970-01-01 UTC in the unit of SystemFileTime.
constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

// The system's source: the timer is the low 32 bits of CLOCK_MONOTONIC in milliseconds, the
// file time comes from CLOCK_REALTIME. One process-wide instance, never destroyed.
ClockSource* GetSystemClockSource();

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_CLOCK_SOURCE_H_
