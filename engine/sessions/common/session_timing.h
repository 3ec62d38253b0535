// The time a publish or play session runs on, and how its threads pause between passes.
// Tests give a clock they move and a pause that moves it (or counts the passes); a null member
// means the shared real-time clock or a real sleep.
#ifndef ENGINE_SESSIONS_COMMON_SESSION_TIMING_H_
#define ENGINE_SESSIONS_COMMON_SESSION_TIMING_H_

#include <functional>

namespace avformat {
class Clock;
}

namespace ostrel {

struct SessionTiming {
  // The clock given, or the shared real-time clock.
  avformat::Clock* ClockOrReal() const;
  // The pause given, or a real sleep of that long.
  void Pause(int milliseconds) const;

  avformat::Clock* clock = nullptr;
  std::function<void(int milliseconds)> pause;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_SESSION_TIMING_H_
