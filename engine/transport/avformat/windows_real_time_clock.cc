#include "engine/transport/avformat/windows_real_time_clock.h"

#include <thread>

namespace avformat {
namespace {

// The tick state of the system timer: every clock on that timer shares it, as the timer itself
// is one for the whole process.
ClockTimerUnwrapper* SystemTickUnwrapper() {
  static ClockTimerUnwrapper* const unwrapper = new ClockTimerUnwrapper();
  return unwrapper;
}

constexpr int64_t kFileTimeUnitsPerMs = 10000;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

}  // namespace

WindowsRealTimeClock::WindowsRealTimeClock()
    : WindowsRealTimeClock(GetSystemClockSource(), SystemTickUnwrapper()) {}

WindowsRealTimeClock::WindowsRealTimeClock(ClockSource* source)
    : WindowsRealTimeClock(source, nullptr) {}

WindowsRealTimeClock::WindowsRealTimeClock(ClockSource* source, ClockTimerUnwrapper* tick_unwrapper)
    : source_(source),
      tick_unwrapper_(tick_unwrapper != nullptr ? tick_unwrapper : &own_tick_unwrapper_) {
  TakeReferencePoint();
}

void WindowsRealTimeClock::TakeReferencePoint() {
  // The system time advances in steps coarser than the timer on some platforms; waiting for
  // the next step pins the timer reading to the moment the system time changed.
  const uint64_t first_reading = source_->SystemFileTime();
  uint64_t file_time = first_reading;
  uint32_t timer = 0;
  do {
    file_time = source_->SystemFileTime();
    timer = source_->TimerMs();
    std::this_thread::yield();
  } while (file_time == first_reading);
  reference_file_time_ = file_time;
  reference_timer_ms_ = wall_unwrapper_.Unwrap(timer);  // seeds the wall-time state
}

int64_t WindowsRealTimeClock::NowMs() {
  return tick_unwrapper_->Unwrap(source_->TimerMs());
}

int64_t WindowsRealTimeClock::NowUs() {
  return NowMs() * 1000;
}

void WindowsRealTimeClock::WallTime(ClockTimeValue* time) {
  const int64_t elapsed_ms = wall_unwrapper_.Unwrap(source_->TimerMs()) - reference_timer_ms_;
  const int64_t since_epoch = static_cast<int64_t>(reference_file_time_ - kFileTimeOfUnixEpoch) +
                              elapsed_ms * kFileTimeUnitsPerMs;
  time->seconds = static_cast<uint32_t>(since_epoch / kFileTimeUnitsPerSecond);
  time->microseconds = static_cast<uint32_t>((since_epoch % kFileTimeUnitsPerSecond) / 10);
}

}  // namespace avformat
