#include "service/media/video/frame_interval_gate.h"

namespace media {

// static
int64_t FrameIntervalGate::MinimumIntervalFor(int32_t frame_rate) {
  const int64_t per_second = int64_t{frame_rate} + 5;
  return per_second > 0 ? (1000 / per_second) * 1000 : 0;
}

bool FrameIntervalGate::Pass(int64_t timestamp) {
  if (passed_any_) {
    // A capture clock that runs backwards, or jumps by more than 64 bits hold, is compared by
    // its sign: earlier pictures stay out.
    int64_t since = 0;
    const bool overflowed = __builtin_sub_overflow(timestamp, last_passed_, &since);
    if (overflowed ? timestamp < last_passed_ : since < minimum_interval_) return false;
  }
  passed_any_ = true;
  last_passed_ = timestamp;
  return true;
}

}  // namespace media
