/*
 * Keeps one moment, the time at which the queued sound runs out, and compares each frame's arrival
 * with it.
 */
#include "platform/cindral/audio_playout_clock.h"

#include <algorithm>

namespace cindral {

AudioPlayoutClock::AudioPlayoutClock(int64_t stutter_threshold_ms)
    : threshold_ms_(stutter_threshold_ms) {}

std::optional<int> AudioPlayoutClock::OnFrame(int64_t now_ms, double duration_ms) {
  const double now = static_cast<double>(now_ms);
  std::optional<int> stutter;
  if (!started_) {
    started_ = true;
    played_until_ms_ = now;
  } else if (now > played_until_ms_) {
    const double silence = now - played_until_ms_;
    if (silence > static_cast<double>(threshold_ms_))
      stutter = static_cast<int>(silence);
    played_until_ms_ = now;
  }
  // After a burst at 0 this stops at 1000; a frame at 1100 moves it to 1120, so one at 1300
  // reports 180.
  played_until_ms_ = std::min(played_until_ms_ + std::max(duration_ms, 0.0), now + kMaxQueuedMs);
  return stutter;
}

}  // namespace cindral
