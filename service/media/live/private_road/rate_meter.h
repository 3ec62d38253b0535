// A byte rate over fixed windows of whole seconds: bytes are counted until a window of
// `window_seconds` has passed, then the rate of that window (KiB/s) is kept until the next
// one closes. The rate changes only when bytes pass through, as the sender reads it.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RATE_METER_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RATE_METER_H_

#include <cstdint>

namespace media {

class RateMeter {
 public:
  explicit RateMeter(int64_t window_seconds);

  // `now_seconds` in whole seconds of a clock that does not go back.
  void Add(uint32_t bytes, int64_t now_seconds);
  // Only the rate: a window under way goes on counting.
  void ResetRate() { rate_ = 0.0f; }

  float rate() const { return rate_; }

 private:
  const int64_t window_seconds_;
  uint64_t bytes_ = 0;
  // The first bytes open the first window: a window counted from the clock's origin would
  // spread them over the clock's whole age.
  bool started_ = false;
  int64_t window_start_ = 0;
  float rate_ = 0.0f;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RATE_METER_H_
