// Which of the capture threads' posts wake the main thread. The microphone hands over a packet
// every 10 ms, and a wake-up of a sleeping thread costs more than the router's work on a
// packet. So sound is posted to wake the main thread only when no capture post woke it for
// kAudioWakeInterval; a packet within that interval waits in its place in the main thread's
// queue until the next post that wakes it (a picture, or sound an interval after the last
// wake-up), and both run one after the other. Every packet still reaches the router, in order;
// the sound at most an interval later. A picture always wakes the main thread.
//
// The interval is a little longer than a picture's at 15 a second (66.7 ms): while the camera
// runs at that rate or faster the sound rides on the pictures' wake-ups, and so do the encode
// thread's and the senders' wake-ups that follow from the main thread's (one for a picture and
// the sound before it, not one more for every two packets); without pictures, or with a slower
// camera, sound still wakes the main thread at least every 70 ms.
//
// Pure core: callers hand in the monotonic time. Shared by the camera's and the microphone's
// threads; the time of the last wake-up is an atomic, and two threads that race on it at worst
// wake the main thread once more or let a packet wait one packet longer.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_WAKE_GATE_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_WAKE_GATE_H_

#include <atomic>
#include <cstdint>
#include <limits>

#include "base/time/time.h"

namespace media {

class CaptureWakeGate {
 public:
  static constexpr base::TimeDelta kAudioWakeInterval = base::TimeDelta::FromMilliseconds(70);

  CaptureWakeGate() = default;
  CaptureWakeGate(const CaptureWakeGate&) = delete;
  CaptureWakeGate& operator=(const CaptureWakeGate&) = delete;

  // A post that wakes the main thread whatever this gate says (a picture) at `now`.
  void NoteWake(base::TimeTicks now);
  // Whether the post of a sound packet at `now` is to wake the main thread; one that is counts
  // as the last wake-up from then on. A clock reading before the last wake-up wakes.
  bool SoundWakes(base::TimeTicks now);

 private:
  static constexpr int64_t kNoWakeYet = std::numeric_limits<int64_t>::min();
  // Microseconds of the monotonic clock.
  std::atomic<int64_t> last_wake_us_{kNoWakeYet};
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_WAKE_GATE_H_
