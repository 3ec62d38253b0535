#ifndef PLATFORM_WINSTUB_MANUAL_WAIT_CLOCK_H_
#define PLATFORM_WINSTUB_MANUAL_WAIT_CLOCK_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include "platform/winstub/wait_clock.h"

namespace winstub {

// A wait clock that moves only when a test advances it. A test sets it with
// SetWaitClockForTesting, lets a thread block in a wait, sees it blocked with
// WaitForSleepers, and advances the clock to make the wait time out. The condition and mutex
// of a wait must live as long as the clock (the event waits use process-wide ones).
class ManualWaitClock : public WaitClock {
 public:
  ManualWaitClock() = default;
  ManualWaitClock(const ManualWaitClock&) = delete;
  ManualWaitClock& operator=(const ManualWaitClock&) = delete;

  std::int64_t NowMs() override;
  void WaitUntil(std::condition_variable& condition,
                 std::unique_lock<std::mutex>& lock,
                 std::int64_t deadline_ms) override;

  // Moves the clock on and wakes every blocked wait so it looks at the time again.
  void Advance(std::int64_t ms);
  // Returns once at least `count` waits are registered on this clock. A wait that has timed out
  // or been woken stays registered until its thread runs again (see waits_begun).
  void WaitForSleepers(std::size_t count);
  std::size_t sleepers();
  // Waits that have blocked on this clock so far. A sleeper woken by its event stays counted
  // among the sleepers until it runs again; a test that must know a thread is blocked anew
  // (not merely not yet awake) waits for this count to pass what it saw before.
  std::size_t waits_begun();
  void WaitForWaitsBegun(std::size_t count);

 private:
  using Sleeper = std::pair<std::condition_variable*, std::mutex*>;

  std::mutex lock_;
  std::condition_variable sleepers_changed_;
  std::int64_t now_ms_ = 0;          // guarded by lock_
  std::multiset<Sleeper> sleepers_;  // guarded by lock_
  std::size_t waits_begun_ = 0;      // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_MANUAL_WAIT_CLOCK_H_
