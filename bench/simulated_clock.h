// A clock that the loss benchmark moves by hand, so both transports and the impaired link see
// one time and a minute of media takes as long as the work it causes. Unlike the tests' fake
// clock it gives NTP times with their millisecond fraction: the round-trip time the publisher
// measures from receiver reports, and with it the resend gap, depend on it.
#ifndef BENCH_SIMULATED_CLOCK_H_
#define BENCH_SIMULATED_CLOCK_H_

#include <cstdint>

#include "engine/transport/avformat/clock.h"

namespace sorvetil::bench {

class SimulatedClock : public avformat::Clock {
 public:
  // Seconds between 1900 and 1970: the NTP times look like the real ones.
  static constexpr uint32_t kNtpUnixOffset = 2208988800u;
  static constexpr int64_t kStartMs = 1000000;

  int64_t NowMs() override { return now_ms_; }
  int64_t NowUs() override { return now_ms_ * 1000; }
  int64_t WallTimeMs() override { return now_ms_; }
  void NowNtp(uint32_t* seconds, uint32_t* fraction) override {
    *seconds = kNtpUnixOffset + static_cast<uint32_t>(now_ms_ / 1000);
    *fraction = static_cast<uint32_t>((now_ms_ % 1000) * 4294967296LL / 1000);
  }
  int64_t NowNtpMs() override {
    return (static_cast<int64_t>(kNtpUnixOffset) + now_ms_ / 1000) * 1000 + now_ms_ % 1000;
  }

  void Advance(int64_t ms) { now_ms_ += ms; }
  int64_t now_ms() const { return now_ms_; }

 private:
  int64_t now_ms_ = kStartMs;
};

}  // namespace sorvetil::bench

#endif  // BENCH_SIMULATED_CLOCK_H_
