#ifndef PLATFORM_WINSTUB_WAIT_CLOCK_H_
#define PLATFORM_WINSTUB_WAIT_CLOCK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace winstub {

// The clock by which event waits (WaitForSingleObject and WaitForMultipleObjects on events)
// time out. Tests put a ManualWaitClock in its place so a time-out comes when the test says,
// not after real time has passed.
class WaitClock {
 public:
  virtual ~WaitClock() = default;

  virtual std::int64_t NowMs() = 0;
  // Blocks on `condition` (whose `lock` the caller holds) until it is notified or until
  // NowMs() has reached `deadline_ms`; may also return early. The caller checks again.
  virtual void WaitUntil(std::condition_variable& condition,
                         std::unique_lock<std::mutex>& lock,
                         std::int64_t deadline_ms) = 0;
};

// The clock in use: the monotonic clock unless a test has set another.
WaitClock& CurrentWaitClock();

// Sets the clock of every later wait in this process; null brings the monotonic clock back.
// Waits already blocked keep the clock they started with.
void SetWaitClockForTesting(WaitClock* clock);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WAIT_CLOCK_H_
