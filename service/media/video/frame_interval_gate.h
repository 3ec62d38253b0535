// Drops pictures that arrive faster than the frame rate plus 5 per second, before any work is
// spent on them. The first picture always passes.
#ifndef SERVICE_MEDIA_VIDEO_FRAME_INTERVAL_GATE_H_
#define SERVICE_MEDIA_VIDEO_FRAME_INTERVAL_GATE_H_

#include <cstdint>

namespace media {

class FrameIntervalGate {
 public:
  // (1000 / (frame rate + 5)) x 1000 microseconds, in whole milliseconds: 15 fps gives 50000,
  // 25 fps 33000, 30 fps 28000. Rates that give no interval (-5 and below) give 0.
  static int64_t MinimumIntervalFor(int32_t frame_rate);

  explicit FrameIntervalGate(int64_t minimum_interval) : minimum_interval_(minimum_interval) {}

  // Whether the picture taken at `timestamp` (microseconds) passes; a passing picture is the
  // one the next is measured from.
  bool Pass(int64_t timestamp);

  int64_t minimum_interval() const { return minimum_interval_; }

 private:
  const int64_t minimum_interval_;
  bool passed_any_ = false;
  int64_t last_passed_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_FRAME_INTERVAL_GATE_H_
