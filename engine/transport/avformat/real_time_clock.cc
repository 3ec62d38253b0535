/*
 * Turns one WallTime reading per call into Unix milliseconds, NTP seconds with a 32-bit fraction,
 * or NTP milliseconds. Both NTP forms share NtpSecondsAndFraction, and nothing is kept between
 * calls.
 */
#include "engine/transport/avformat/real_time_clock.h"

namespace avformat {

int64_t RealTimeClock::WallTimeMs() {
  ClockTimeValue now;
  WallTime(&now);
  return static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
}

void RealTimeClock::NtpSecondsAndFraction(uint32_t* seconds, double* part) {
  ClockTimeValue now;
  WallTime(&now);
  uint32_t ntp_seconds = now.seconds + kNtpSecondsOfUnixEpoch;  // modulo 2^32 (NTP eras)
  double x = now.microseconds / 1e6;
  // Carries for a microsecond field outside one second.
  if (x >= 1.0) {
    x -= 1.0;
    ++ntp_seconds;
  } else if (x < -1.0) {
    x += 1.0;
    --ntp_seconds;
  }
  *seconds = ntp_seconds;
  *part = x;
}

void RealTimeClock::NowNtp(uint32_t* seconds, uint32_t* fraction) {
  double part = 0;
  NtpSecondsAndFraction(seconds, &part);
  *fraction = static_cast<uint32_t>(part * 4294967296.0 + 0.5);
}

int64_t RealTimeClock::NowNtpMs() {
  uint32_t seconds = 0;
  double part = 0;
  NtpSecondsAndFraction(&seconds, &part);
  // Rounds to the nearest millisecond, where WallTimeMs truncates: a part of 0.9996 gives 1000,
  // which the sum carries into the next second.
  return static_cast<int64_t>(static_cast<uint64_t>(seconds) * 1000u +
                              static_cast<uint64_t>(part * 1000.0 + 0.5));
}

}  // namespace avformat
