// A clock whose wall-clock and NTP readings all derive from one operation, WallTime, so that a
// concrete clock only supplies the platform's time of day.
#ifndef ENGINE_TRANSPORT_AVFORMAT_REAL_TIME_CLOCK_H_
#define ENGINE_TRANSPORT_AVFORMAT_REAL_TIME_CLOCK_H_

#include <cstdint>

#include "engine/transport/avformat/clock.h"

namespace avformat {

// Wall-clock time since 1970-01-01 UTC. The seconds are unsigned so that the value stays right
// past January 2038.
struct ClockTimeValue {
  uint32_t seconds = 0;
  uint32_t microseconds = 0;  // 0 to 999,999
};

// Seconds from 1900-01-01 (the NTP era) to 1970-01-01.
constexpr uint32_t kNtpSecondsOfUnixEpoch = 2208988800u;

class RealTimeClock : public Clock {
 public:
  int64_t WallTimeMs() override;
  void NowNtp(uint32_t* seconds, uint32_t* fraction) override;
  int64_t NowNtpMs() override;

  virtual void WallTime(ClockTimeValue* time) = 0;

 private:
  // The NTP seconds of now and the part of a second as a fraction in [0, 1).
  void NtpSecondsAndFraction(uint32_t* seconds, double* part);
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_REAL_TIME_CLOCK_H_
