// The engine's one time source. Every RTP transport, RTP session and play or publish session
// reads its millisecond time from the one process-wide clock, and RTCP takes its NTP time from
// it, so that all of them agree.
#ifndef ENGINE_TRANSPORT_AVFORMAT_CLOCK_H_
#define ENGINE_TRANSPORT_AVFORMAT_CLOCK_H_

#include <cstdint>

namespace avformat {

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic milliseconds since an arbitrary start: the platform's 32-bit millisecond timer
  // extended to 64 bits.
  virtual int64_t NowMs() = 0;
  // The same tick in microseconds (millisecond resolution).
  virtual int64_t NowUs() = 0;
  // Wall-clock milliseconds since 1970-01-01 UTC.
  virtual int64_t WallTimeMs() = 0;
  // NTP time of now (seconds since 1900 modulo 2^32, and the fraction of a second in 2^-32 s).
  virtual void NowNtp(uint32_t* seconds, uint32_t* fraction) = 0;
  // NTP time of now in milliseconds.
  virtual int64_t NowNtpMs() = 0;
};

// The shared clock. Created by its first caller and never destroyed, so the pointer stays
// valid for the whole process; when two threads create one at once, exactly one is installed
// and both get it.
Clock* GetRealTimeClock();

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_CLOCK_H_
