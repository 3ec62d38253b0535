// A streaming clock for tests whose time moves only when a streaming thread waits on it: each
// wait ends the lateness the test chose after its deadline, at once in real time. So a
// device's thread that wakes late, however late, can be shown on any machine. At `end` the
// time stops: the waiting thread then rests until it is stopped, and the test can look at what
// the device delivered until then.
#ifndef PLATFORM_DSHOW_TEST_LATE_WAKE_CLOCK_H_
#define PLATFORM_DSHOW_TEST_LATE_WAKE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/dshow/streaming_thread.h"

namespace dshow {

class LateWakeClock final : public StreamingClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  // How late wake-up `index` (from 0) comes after its deadline.
  using Lateness = std::function<Duration(int index)>;

  LateWakeClock(Duration run_for, Lateness lateness);

  TimePoint start() const { return start_; }
  TimePoint end() const { return end_; }
  // Waits, in real time up to `wait`, until the clock has reached its end.
  bool WaitForEnd(std::chrono::milliseconds wait);

  TimePoint Now() override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 TimePoint deadline, const std::function<bool()>& stopping) override;

 private:
  const TimePoint start_;
  const TimePoint end_;
  const Lateness lateness_;
  std::mutex lock_;
  std::condition_variable ended_;
  TimePoint now_;      // guarded by lock_
  int wakes_ = 0;      // guarded by lock_
  bool at_end_ = false;  // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_TEST_LATE_WAKE_CLOCK_H_
