// When the publish adapter asks the session for a new send estimate, and when that estimate is
// news for the frame-rate controller. Audio frames pace the questions (they come steadily,
// whatever the video does): one every 200 ms of capture time at most.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_RATE_REFRESH_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_RATE_REFRESH_H_

#include <cstdint>

namespace ostrel {

struct TargetRates {
  uint32_t bitrate = 0;
  uint8_t fraction_lost = 0;
  int64_t rtt_ms = 0;

  friend bool operator==(const TargetRates&, const TargetRates&) = default;
};

class TargetRateRefresh {
 public:
  static constexpr uint32_t kRefreshIntervalMs = 200;

  // Whether an audio frame captured at `timestamp_ms` should ask for the estimate; when it
  // should, the frame's time is remembered as the last query.
  bool DueAt(uint32_t timestamp_ms);
  // Whether `estimate` should go to the controller: a known bit rate that differs from what
  // was given last. When it should, it is remembered as given.
  bool TakeIfChanged(const TargetRates& estimate);

  const TargetRates& last_given() const { return last_given_; }

 private:
  uint32_t last_refresh_ms_ = 0;
  TargetRates last_given_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_RATE_REFRESH_H_
