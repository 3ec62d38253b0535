// Follows what a sound device would hold: every decoded frame adds its duration to the queued
// sound, which drains in real time. When a frame arrives after the queue ran dry for longer
// than the threshold, the listener heard a gap: an audio stutter of that length. Pure logic:
// the caller passes the time.
#ifndef PLATFORM_CINDRAL_AUDIO_PLAYOUT_CLOCK_H_
#define PLATFORM_CINDRAL_AUDIO_PLAYOUT_CLOCK_H_

#include <cstdint>
#include <optional>

namespace cindral {

class AudioPlayoutClock {
 public:
  // A device buffers at most this much; sound that arrives faster is played late, not queued
  // without end.
  static constexpr double kMaxQueuedMs = 1000.0;

  explicit AudioPlayoutClock(int64_t stutter_threshold_ms);

  // A frame of `duration_ms` reaches the device at `now_ms`. Returns the length of the silence
  // before it when that was a stutter.
  std::optional<int> OnFrame(int64_t now_ms, double duration_ms);
  // The device stopped (pause): the silence until the next frame is no stutter.
  void Reset() { started_ = false; }

 private:
  const int64_t threshold_ms_;
  bool started_ = false;
  double played_until_ms_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_PLAYOUT_CLOCK_H_
