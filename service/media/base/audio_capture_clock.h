// The capture times of one audio capture's buffers, from the count of their samples kept on
// the capture clock.
//
// The clock alone (when a buffer reaches the service, less its duration where the capture
// knows the buffer's length in advance) gives buffers that a capture hands over together one
// time, and shakes with every late delivery; encoded, such times repeat and a reader finds
// them going backwards. Here a buffer's time is its predecessor's time plus the predecessor's
// duration, pulled an eighth of the way towards what the clock says of this buffer: the times
// stay on the clock the pictures are stamped with (on average where the clock puts them, so
// sound and pictures keep their sync), while buffers handed over together still get times of
// their own. Where the clock is ahead of the count by more than kResyncAfter (samples the
// device never delivered: a stall, a reopened device), the count starts again at the clock.
// Times rise strictly: each is at least half its predecessor's duration (1 µs after an empty
// buffer) after it.
//
// Not thread-safe: one capture thread at a time stamps with a clock.
#ifndef SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_
#define SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_

#include <cstdint>

#include "base/time/time.h"

namespace media {

class AudioCaptureClock {
 public:
  static constexpr base::TimeDelta kResyncAfter = base::TimeDelta::FromMilliseconds(200);
  // The share of the clock's disagreement with the count that each buffer takes over.
  static constexpr int64_t kPullDivisor = 8;

  // For buffers of `sample_rate` frames a second, `bytes_per_frame` bytes a frame; nothing
  // stamped yet. Without a usable format every buffer counts as empty.
  explicit AudioCaptureClock(int32_t sample_rate = 0, int32_t bytes_per_frame = 0);

  // The time of the next buffer, `bytes` long, which the capture clock puts at `clock_time`.
  base::TimeTicks Stamp(base::TimeTicks clock_time, int64_t bytes);

 private:
  base::TimeDelta DurationOf(int64_t bytes) const;

  int32_t sample_rate_ = 0;
  int32_t bytes_per_frame_ = 0;
  bool started_ = false;
  base::TimeTicks last_time_;
  base::TimeDelta last_duration_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_
