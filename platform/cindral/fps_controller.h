// Paces a publisher's video to a target bit rate by telling it which frames to drop.
//
// A leaky bucket: every sent frame pours its bits in, and the bucket drains at the target rate.
// While it holds more than half a second's worth at that rate, the encoder has overshot for
// long enough that the next frame should go; a large key frame thus costs the frames after
// it instead of flooding the network. The send frame rate is measured over the last second,
// so the publisher can keep a minimum rate whatever the bucket says.
//
// Pure: every call takes the current monotonic time, so tests drive it with their own clock.
#ifndef PLATFORM_CINDRAL_FPS_CONTROLLER_H_
#define PLATFORM_CINDRAL_FPS_CONTROLLER_H_

#include <cstdint>
#include <deque>

namespace cindral {

class FpsController {
 public:
  // The bucket may hold this much before frames are dropped.
  static constexpr int64_t kBurstWindowMs = 500;
  // Debt carried from earlier frames is cut to this, so that frames sent against the
  // controller's advice cannot stop the video for long.
  static constexpr int64_t kMaxFillWindowMs = 1000;
  static constexpr int64_t kRateWindowMs = 1000;

  // `target_bps` 0 or less: no target yet, nothing is dropped.
  FpsController(int64_t target_bps, int64_t now_ms);

  void OnEncodedFrame(int64_t size_bytes, bool key_frame, int64_t now_ms);
  void SetTargetRate(int64_t target_bps, int64_t now_ms);
  bool ShouldDropFrame(int64_t now_ms);
  int SendFrameRate(int64_t now_ms);

  int64_t target_bps() const { return target_bps_; }
  int64_t bucket_bits() const { return bucket_bits_; }

 private:
  // Lets the bucket drain for the time since the last call at the current target.
  void Leak(int64_t now_ms);
  void ForgetOldFrames(int64_t now_ms);
  int64_t WindowBits(int64_t window_ms) const { return target_bps_ * window_ms / 1000; }

  int64_t target_bps_;
  int64_t bucket_bits_ = 0;
  int64_t last_leak_ms_;
  // Times of the frames sent during the last kRateWindowMs.
  std::deque<int64_t> frame_times_ms_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_FPS_CONTROLLER_H_
