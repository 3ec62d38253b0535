/*
 * Averages bytes over windows that close on the first call at or past their length, dividing by
 * the time really elapsed.
 */
#include "service/media/live/private_road/rate_meter.h"

namespace media {

RateMeter::RateMeter(int64_t window_seconds) : window_seconds_(window_seconds) {}

void RateMeter::Add(uint32_t bytes, int64_t now_seconds) {
  if (!started_) {
    started_ = true;
    window_start_ = now_seconds;
  }
  bytes_ += bytes;
  const int64_t elapsed = now_seconds - window_start_;
  // An empty window stays open, stretching until bytes arrive.
  if (elapsed < window_seconds_ || bytes_ == 0) return;
  rate_ = static_cast<float>(static_cast<double>(bytes_) / static_cast<double>(elapsed) / 1024.0);
  window_start_ = now_seconds;
  bytes_ = 0;
}

}  // namespace media
