// The capture times of one audio capture's buffers, from the count of their samples kept on
// the capture clock.
//
// The clock alone (when a buffer reaches the service, less its duration where the capture
// knows the buffer's length in advance) gives buffers that a capture hands over together one
// time, and shakes with every late delivery; encoded, such times repeat and a reader finds
// them going backwards. Here a buffer's time is its predecessor's time plus the predecessor's
// duration: the samples delivered are the time that passed.
//
// A delivery is never early, only late: the clock puts a buffer at or after the moment its
// samples were taken, by however long the reader slept past its wake-up. So the count follows
// the clock only by the earliest delivery of each kPaceWindow of sound: when even that one
// came after the count, the device's sample clock runs slower than the capture clock and the
// count moves on to it. A run of late deliveries on a loaded machine, or what a device owed
// handed over at once after a late wake-up, moves the times nowhere. A buffer the clock puts
// before its count (a device faster than the clock, or a count that began on a late first
// buffer) pulls the count back an eighth of the difference, buffer by buffer, so that no
// buffer is crowded onto the one before. Either way sound stays on the clock the pictures are
// stamped with, at the moments its samples were taken.
//
// Only sound the device lost (its discontinuity) moves the count on: by what the device
// counted of the gap, never past the clock; where the device could not say, to the clock.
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
  // How much sound the count runs before it is moved on to the earliest delivery in it.
  static constexpr base::TimeDelta kPaceWindow = base::TimeDelta::FromSeconds(1);
  // The share of a clock behind the count that each buffer takes over.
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
  void StartPaceWindow(base::TimeTicks count);

  int32_t sample_rate_ = 0;
  int32_t bytes_per_frame_ = 0;
  bool started_ = false;
  base::TimeTicks last_time_;
  base::TimeDelta last_duration_;
  // The pace window: the count at its start, and how far after its count the earliest
  // buffer in it came (none yet: nullopt).
  base::TimeTicks window_start_;
  std::optional<base::TimeDelta> window_least_lead_;
  // How much of the last window's count ahead of its earliest delivery is still to be taken
  // back (zero or less).
  base::TimeDelta pull_back_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_AUDIO_CAPTURE_CLOCK_H_
