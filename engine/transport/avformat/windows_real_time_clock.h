// The engine's concrete clock. Its millisecond tick is the platform's 32-bit millisecond timer
// extended to 64 bits; its wall time is a reference point (the system time and the timer read
// at the same moment, taken once at construction) moved on by the timer since then, so a later
// change of the system time does not make the engine's wall and NTP times jump.
#ifndef ENGINE_TRANSPORT_AVFORMAT_WINDOWS_REAL_TIME_CLOCK_H_
#define ENGINE_TRANSPORT_AVFORMAT_WINDOWS_REAL_TIME_CLOCK_H_

#include <cstdint>

#include "engine/transport/avformat/clock_source.h"
#include "engine/transport/avformat/clock_timer_unwrapper.h"
#include "engine/transport/avformat/real_time_clock.h"

namespace avformat {

class WindowsRealTimeClock : public RealTimeClock {
 public:
  // On the system's timer and time of day. The tick state is the one process-wide state of
  // the system timer, shared by every clock built this way.
  WindowsRealTimeClock();
  // On `source`, which must outlive the clock. The clock keeps the tick state of that source
  // itself, so a test's timer never disturbs the process's clock.
  explicit WindowsRealTimeClock(ClockSource* source);
  WindowsRealTimeClock(const WindowsRealTimeClock&) = delete;
  WindowsRealTimeClock& operator=(const WindowsRealTimeClock&) = delete;

  int64_t NowMs() override;
  int64_t NowUs() override;
  void WallTime(ClockTimeValue* time) override;

 private:
  WindowsRealTimeClock(ClockSource* source, ClockTimerUnwrapper* tick_unwrapper);
  void TakeReferencePoint();

  ClockSource* const source_;
  ClockTimerUnwrapper own_tick_unwrapper_;  // used when the source is not the system's
  ClockTimerUnwrapper* const tick_unwrapper_;
  // The timer as WallTime has seen it, extended from the reference reading on. Atomic inside;
  // WallTime runs on any thread.
  ClockTimerUnwrapper wall_unwrapper_;
  // The reference point, fixed at construction and read-only afterwards.
  uint64_t reference_file_time_ = 0;
  int64_t reference_timer_ms_ = 0;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_WINDOWS_REAL_TIME_CLOCK_H_
