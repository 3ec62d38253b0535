#include "platform/cindral/fps_controller.h"

#include <algorithm>

namespace cindral {

FpsController::FpsController(int64_t target_bps, int64_t now_ms)
    : target_bps_(std::max<int64_t>(target_bps, 0)), last_leak_ms_(now_ms) {}

void FpsController::Leak(int64_t now_ms) {
  // A clock that went back drains nothing; the next call measures from the earlier time.
  if (now_ms > last_leak_ms_) {
    bucket_bits_ = std::max<int64_t>(0, bucket_bits_ - target_bps_ * (now_ms - last_leak_ms_) / 1000);
  }
  last_leak_ms_ = now_ms;
}

void FpsController::ForgetOldFrames(int64_t now_ms) {
  while (!frame_times_ms_.empty() && frame_times_ms_.front() <= now_ms - kRateWindowMs)
    frame_times_ms_.pop_front();
}

void FpsController::OnEncodedFrame(int64_t size_bytes, bool /*key_frame*/, int64_t now_ms) {
  Leak(now_ms);
  // Key frames are counted like any other: their size alone makes the following frames go.
  // The frame itself is always counted whole, or a frame larger than the burst would be sent
  // above the target; only the debt of earlier frames is capped.
  if (target_bps_ > 0) {
    bucket_bits_ = std::min(bucket_bits_, WindowBits(kMaxFillWindowMs)) +
                   std::max<int64_t>(size_bytes, 0) * 8;
  }
  frame_times_ms_.push_back(now_ms);
  ForgetOldFrames(now_ms);
}

void FpsController::SetTargetRate(int64_t target_bps, int64_t now_ms) {
  // What has drained so far drained at the old rate.
  Leak(now_ms);
  target_bps_ = std::max<int64_t>(target_bps, 0);
}

bool FpsController::ShouldDropFrame(int64_t now_ms) {
  Leak(now_ms);
  return target_bps_ > 0 && bucket_bits_ > WindowBits(kBurstWindowMs);
}

int FpsController::SendFrameRate(int64_t now_ms) {
  ForgetOldFrames(now_ms);
  return static_cast<int>(frame_times_ms_.size());
}

}  // namespace cindral
