#include "service/media/base/audio_capture_clock.h"

#include <algorithm>

namespace media {

namespace {

constexpr base::TimeDelta kSmallestStep = base::TimeDelta::FromMicroseconds(1);

}  // namespace

AudioCaptureClock::AudioCaptureClock(int32_t sample_rate, int32_t bytes_per_frame)
    : sample_rate_(std::max(sample_rate, 0)), bytes_per_frame_(std::max(bytes_per_frame, 0)) {}

base::TimeDelta AudioCaptureClock::DurationOf(int64_t bytes) const {
  if (sample_rate_ == 0 || bytes_per_frame_ == 0 || bytes <= 0) return base::TimeDelta();
  // At most 2^63 / 10^6 frames fit the product: a capture buffer is far below that, and a
  // length beyond it is cut there rather than wrapped.
  const int64_t frames = std::min<int64_t>(bytes / bytes_per_frame_,
                                           INT64_MAX / base::TimeDelta::kMicrosecondsPerSecond);
  return base::TimeDelta::FromMicroseconds(frames * base::TimeDelta::kMicrosecondsPerSecond /
                                           sample_rate_);
}

base::TimeTicks AudioCaptureClock::Stamp(base::TimeTicks clock_time, int64_t bytes) {
  return Place(clock_time, bytes, base::TimeDelta());
}

base::TimeTicks AudioCaptureClock::StampAfterGap(base::TimeTicks clock_time, int64_t bytes,
                                                 std::optional<base::TimeDelta> lost) {
  return Place(clock_time, bytes, lost);
}

void AudioCaptureClock::StartPaceWindow(base::TimeTicks count) {
  window_start_ = count;
  window_least_lead_.reset();
}

base::TimeTicks AudioCaptureClock::Place(base::TimeTicks clock_time, int64_t bytes,
                                         std::optional<base::TimeDelta> lost) {
  // The first buffer starts at the clock; without a format there is nothing to count by.
  base::TimeTicks time = clock_time;
  if (started_ && sample_rate_ > 0 && bytes_per_frame_ > 0) {
    const base::TimeTicks counted = last_time_ + last_duration_;
    const base::TimeDelta ahead = clock_time - counted;
    if (!lost) {
      time = std::max(counted, clock_time);
      StartPaceWindow(time);
      pull_back_ = base::TimeDelta();
    } else {
      // No buffer was taken after the clock puts it: a gap the device counted longer than
      // the clock allows is cut there.
      const base::TimeDelta gap =
          std::clamp(*lost, base::TimeDelta(), std::max(ahead, base::TimeDelta()));
      const base::TimeDelta lead = ahead - gap;
      time = counted + gap;
      window_least_lead_ = std::min(window_least_lead_.value_or(lead), lead);
      if (time - window_start_ >= kPaceWindow) {
        // Even the earliest delivery came after the count: on to it at once. The count ahead
        // of the earliest: back to it an eighth at a time over the next buffers.
        if (*window_least_lead_ > base::TimeDelta()) time += *window_least_lead_;
        pull_back_ = std::min(*window_least_lead_, base::TimeDelta());
        StartPaceWindow(time);
      }
      const base::TimeDelta pull = std::min(lead, pull_back_) / kPullDivisor;
      time += pull;
      pull_back_ = std::min(pull_back_ - pull, base::TimeDelta());
    }
  } else {
    StartPaceWindow(time);
  }
  if (started_) time = std::max(time, last_time_ + std::max(last_duration_ / 2, kSmallestStep));
  started_ = true;
  last_time_ = time;
  last_duration_ = DurationOf(bytes);
  return time;
}

}  // namespace media
