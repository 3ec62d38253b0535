/*
 * Picks the supplied clock or pause, or else the real one, independently of each other and afresh
 * on each call.
 */
#include "engine/sessions/common/session_timing.h"

#include "engine/transport/avformat/clock.h"
#include "engine/transport/util/time_utils.h"

namespace ostrel {

avformat::Clock* SessionTiming::ClockOrReal() const {
  return clock != nullptr ? clock : avformat::GetRealTimeClock();
}

void SessionTiming::Pause(int milliseconds) const {
  if (pause) {
    pause(milliseconds);
  } else {
    // Milliseconds become microseconds, so 20 sleeps for 20000.
    SleepMicroseconds(milliseconds * 1000);
  }
}

}  // namespace ostrel
