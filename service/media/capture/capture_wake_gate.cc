/*
 * Pictures and waking sounds stamp one shared time that later sounds are measured against.
 */
#include "service/media/capture/capture_wake_gate.h"

namespace media {

void CaptureWakeGate::NoteWake(base::TimeTicks now) {
  last_wake_us_.store(now.ToInternalValue(), std::memory_order_relaxed);
}

bool CaptureWakeGate::SoundWakes(base::TimeTicks now) {
  const int64_t at = now.ToInternalValue();
  const int64_t last = last_wake_us_.load(std::memory_order_relaxed);
  // The sentinel is ruled out first because subtracting it could overflow.
  if (last != kNoWakeYet && at >= last && at - last < kAudioWakeInterval.InMicroseconds())
    return false;
  // Waiting packets never stamp, or steady 10 ms sound would postpone its wake-up forever.
  last_wake_us_.store(at, std::memory_order_relaxed);
  return true;
}

}  // namespace media
