// The capture times of one audio capture's buffers, from the count of their samples kept on
// the capture clock.
//
// The clock alone (when a buffer reaches the service, less its duration where the capture
// knows the buffer's length in advance) gives buffers that a capture hands over together one
// time, and shakes with every late delivery; encoded, such times repeat and a reader finds
// them going backwards. Here a buffer's time is its predecessor's time plus the predecessor's
// duration: the samples delivered are the time that passed. The count is pulled an eighth of
// the way towards what the clock says of each buffer, so that the times stay on the clock the
// pictures are stamped with (on average where the clock puts them, so sound and pictures keep
// their sync, even with a device whose sample clock runs apart from it), while buffers handed
// over together still get times of their own.
//
// A clock ahead of the count by more than kLateDelivery says nothing of the device's pace: a
// device whose reader woke late hands over at once what it owes (a second of sound and more),
// and those samples were taken when the count says. Such a buffer keeps its count. Only sound
// the device lost (its discontinuity) moves the count on: by what the device counted of the
// gap, never past the clock; where the device could not say, to the clock.
// Times rise strictly: each is at least half its predecessor's duration (1 µs after an empty
// buffer) after it.
//
// Not thread-safe: one capture thread at a time stamps with a clock.
#ifndef SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_
#define SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_

#include <cstdint>
#include <optional>

#include "base/time/time.h"

namespace media {

class AudioCaptureClock {
 public:
  // Delivery a little late (a loaded machine's scheduling) moves the count; later than this
  // it is a backlog the device hands over, which does not.
  static constexpr base::TimeDelta kLateDelivery = base::TimeDelta::FromMilliseconds(40);
  // The share of the clock's disagreement with the count that each buffer takes over.
  static constexpr int64_t kPullDivisor = 8;

  // For buffers of `sample_rate` frames a second, `bytes_per_frame` bytes a frame; nothing
  // stamped yet. Without a usable format the times are the clock's, rising strictly.
  explicit AudioCaptureClock(int32_t sample_rate = 0, int32_t bytes_per_frame = 0);

  // The time of the next buffer, `bytes` long, which the capture clock puts at `clock_time`
  // and which follows the one before it without a gap.
  base::TimeTicks Stamp(base::TimeTicks clock_time, int64_t bytes);
  // The same for a buffer after sound the device lost: `lost` is how much, as the device
  // counted it, or nothing when the device could not say.
  base::TimeTicks StampAfterGap(base::TimeTicks clock_time, int64_t bytes,
                                std::optional<base::TimeDelta> lost);

  // How long `bytes` of sound last in this clock's format.
  base::TimeDelta DurationOf(int64_t bytes) const;

 private:
  base::TimeTicks Place(base::TimeTicks clock_time, int64_t bytes,
                        std::optional<base::TimeDelta> lost);

  int32_t sample_rate_ = 0;
  int32_t bytes_per_frame_ = 0;
  bool started_ = false;
  base::TimeTicks last_time_;
  base::TimeDelta last_duration_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_
