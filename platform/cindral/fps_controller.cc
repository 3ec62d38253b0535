#include "platform/cindral/fps_controller.h"

#include <algorithm>

namespace cindral {

namespace {

int64_t ClampStep(int64_t step_ms) {
  return std::clamp<int64_t>(step_ms, 0, FpsController::kMaxStepMs);
}

}  // namespace

FpsController::FpsController(int64_t target_bps, int64_t now_ms)
    : target_bps_(std::max<int64_t>(target_bps, 0)), last_frame_now_ms_(now_ms) {}

int64_t FpsController::MediaNow(int64_t now_ms) const {
  // A monotonic clock that went back adds nothing.
  return last_frame_media_ms_ + ClampStep(now_ms - last_frame_now_ms_);
}

int64_t FpsController::CaptureStep(uint32_t timestamp_ms, int64_t now_ms) const {
  if (!has_frame_)
    return 0;
  // Modulo 2^32, so that a capture clock that wraps keeps its spacing.
  const int32_t step = static_cast<int32_t>(timestamp_ms - last_timestamp_ms_);
  if (step > 0)
    return ClampStep(step);
  // A capture time that stood still or went back says nothing about the time that passed;
  // the monotonic clock does.
  return ClampStep(now_ms - last_frame_now_ms_);
}

int64_t FpsController::LevelAt(int64_t media_ms) const {
  if (media_ms <= drained_until_ms_)
    return bucket_bits_;
  return std::max<int64_t>(0, bucket_bits_ - target_bps_ * (media_ms - drained_until_ms_) / 1000);
}

void FpsController::Leak(int64_t media_ms) {
  bucket_bits_ = LevelAt(media_ms);
  drained_until_ms_ = std::max(drained_until_ms_, media_ms);
}

void FpsController::ForgetOldFrames(int64_t media_ms) {
  while (!sent_frames_.empty() && sent_frames_.front().media_ms <= media_ms - kRateWindowMs)
    sent_frames_.pop_front();
}

void FpsController::OnEncodedFrame(int64_t size_bytes, bool /*key_frame*/, uint32_t timestamp_ms,
                                   int64_t now_ms) {
  last_frame_media_ms_ += CaptureStep(timestamp_ms, now_ms);
  last_timestamp_ms_ = timestamp_ms;
  last_frame_now_ms_ = now_ms;
  has_frame_ = true;
  Leak(last_frame_media_ms_);
  // A key frame counts like any other: the network carries all of it. One of a stream at its
  // target fits in the bucket's second; a larger one makes the frames after it go.
  // The frame itself is always counted whole, or a frame larger than the bucket would be sent
  // above the target; only the debt of earlier frames is capped, so that frames sent against
  // the advice cannot stop the video for more than about a second.
  const int64_t bits = std::max<int64_t>(size_bytes, 0) * 8;
  if (target_bps_ > 0)
    bucket_bits_ = std::min(bucket_bits_, WindowBits()) + bits;
  sent_frames_.push_back({last_frame_media_ms_, bits});
  ForgetOldFrames(last_frame_media_ms_);
}

void FpsController::SetTargetRate(int64_t target_bps, int64_t now_ms) {
  // What has drained so far drained at the old rate.
  Leak(MediaNow(now_ms));
  target_bps_ = std::max<int64_t>(target_bps, 0);
}

bool FpsController::ShouldDropFrame(int64_t now_ms) const {
  return target_bps_ > 0 && LevelAt(MediaNow(now_ms)) > WindowBits();
}

int FpsController::SendFrameRate(int64_t now_ms) {
  ForgetOldFrames(MediaNow(now_ms));
  return static_cast<int>(sent_frames_.size());
}

int64_t FpsController::SendBitRate(int64_t now_ms) {
  ForgetOldFrames(MediaNow(now_ms));
  int64_t bits = 0;
  for (const SentFrame& frame : sent_frames_)
    bits += frame.bits;
  return bits * 1000 / kRateWindowMs;
}

}  // namespace cindral
