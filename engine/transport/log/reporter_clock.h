// Time as the Reporter thread sees it: the wall clock that spaces the log-upload rounds and the
// waits between its steps. Tests put in a clock of their own, so the thread's idle waits and
// the minute between upload rounds pass without real waiting.
#ifndef ENGINE_TRANSPORT_LOG_REPORTER_CLOCK_H_
#define ENGINE_TRANSPORT_LOG_REPORTER_CLOCK_H_

#include <cstdint>
#include <memory>

namespace ostrel {

class ReporterClock {
 public:
  virtual ~ReporterClock() = default;

  // Seconds since 1 January 1970.
  virtual int64_t NowSeconds() = 0;
  // Suspends the calling thread for `milliseconds`, or less when Wake is called.
  virtual void Sleep(int milliseconds) = 0;
  // Ends the sleep in progress and makes every later one return at once: the Reporter is
  // stopping and must not linger in a wait.
  virtual void Wake() = 0;
};

// The system's wall clock, with sleeps that Wake cuts short.
std::unique_ptr<ReporterClock> CreateSystemReporterClock();

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_REPORTER_CLOCK_H_
