// Paces a publisher's video to a target bit rate by telling it which frames to drop.
//
// A leaky bucket: every sent frame pours its bits in, and the bucket drains at the target rate.
// It holds one second of the target before frames are dropped. An encoder keeps to its rate
// over a buffer of a second or two, not frame by frame: a stream at its target rate, with its
// key frames and its busy seconds, stays within that second, while a stream well above the
// target fills it within a second or two and is thinned to the target from then on. A large
// key frame thus costs the frames after it instead of flooding the network.
//
// The bucket drains by the frames' capture times, so a sending thread that hands frames over in
// bursts is not mistaken for a stream above its rate. Between two frames the monotonic time
// since the last one stands in: a publisher that follows the advice sends nothing while it
// drops, and the advice must end once the bucket has drained. The send frame rate and bit rate
// are measured over the last second on the same clock, so the publisher can keep a minimum rate
// whatever the bucket says.
//
// Pure: every call takes the current monotonic time, so tests drive it with their own clock.
#ifndef PLATFORM_CINDRAL_FPS_CONTROLLER_H_
#define PLATFORM_CINDRAL_FPS_CONTROLLER_H_

#include <cstdint>
#include <deque>

namespace cindral {

class FpsController {
 public:
  // The bucket may hold this much of the target rate before frames are dropped.
  static constexpr int64_t kBucketWindowMs = 1000;
  static constexpr int64_t kRateWindowMs = 1000;
  // A longer pause or jump of either clock counts as this long: enough to empty the bucket and
  // the rate window, short enough to keep the arithmetic in range.
  static constexpr int64_t kMaxStepMs = 10000;

  // `target_bps` 0 or less: no target yet, nothing is dropped.
  FpsController(int64_t target_bps, int64_t now_ms);

  // A frame of `size_bytes` captured at `timestamp_ms` (the publisher's 32-bit ms clock, which
  // may wrap) is being sent.
  void OnEncodedFrame(int64_t size_bytes, bool key_frame, uint32_t timestamp_ms, int64_t now_ms);
  void SetTargetRate(int64_t target_bps, int64_t now_ms);
  bool ShouldDropFrame(int64_t now_ms) const;
  int SendFrameRate(int64_t now_ms);
  // Bits of the frames counted by SendFrameRate, so bit/s.
  int64_t SendBitRate(int64_t now_ms);

  int64_t target_bps() const { return target_bps_; }
  // What the bucket holds at `now_ms`.
  int64_t BucketBits(int64_t now_ms) const { return LevelAt(MediaNow(now_ms)); }

 private:
  // The capture clock extended past the last frame by the monotonic time since it.
  int64_t MediaNow(int64_t now_ms) const;
  // How far the capture clock moved from the last frame to one captured at `timestamp_ms`.
  int64_t CaptureStep(uint32_t timestamp_ms, int64_t now_ms) const;
  int64_t LevelAt(int64_t media_ms) const;
  // Lets the bucket drain up to `media_ms` at the current target.
  void Leak(int64_t media_ms);
  void ForgetOldFrames(int64_t media_ms);
  int64_t WindowBits() const { return target_bps_ * kBucketWindowMs / 1000; }

  int64_t target_bps_;
  int64_t bucket_bits_ = 0;
  // The capture time up to which the bucket has drained; it only moves forward.
  int64_t drained_until_ms_ = 0;

  bool has_frame_ = false;
  uint32_t last_timestamp_ms_ = 0;
  // The last frame's capture time on a clock of our own that neither wraps nor goes back.
  int64_t last_frame_media_ms_ = 0;
  // Monotonic time of the last frame (of the construction before the first).
  int64_t last_frame_now_ms_;
  struct SentFrame {
    int64_t media_ms;
    int64_t bits;
  };
  // The frames sent during the last kRateWindowMs.
  std::deque<SentFrame> sent_frames_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_FPS_CONTROLLER_H_
