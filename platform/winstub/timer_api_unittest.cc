/*
 * Drives the timer calls through a real window and the message pump, checking clamping,
 * replacement, killing, repetition, window destruction and refusals. To show that a timer stays
 * silent, a test sets a later sentinel timer, pumps until it fires and compares the WM_TIMER ids
 * recorded by then. The tests therefore wait on real time.
 */
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/test_helper/recording_window.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/window_api.h"

namespace winstub {
namespace {

constexpr UINT_PTR kPumpId = 0x5A5A10;
// Must differ from the ids under test, since the sentinel is recognised by its id alone.
constexpr UINT_PTR kSentinelId = 7;

class TimerApiTest : public ::testing::Test {
 protected:
  // Pumps until the sentinel timer fires, then answers the ids of every WM_TIMER seen.
  std::vector<WPARAM> TimerIdsUntilSentinel(UINT sentinel_ms) {
    EXPECT_EQ(SetTimer(window_.handle(), kSentinelId, sentinel_ms, nullptr), kSentinelId);
    EXPECT_TRUE(RecordingWindow::PumpUntil([&] {
      for (const auto& m : window_.seen()) {
        if (m.message == WM_TIMER && m.wparam == kSentinelId)
          return true;
      }
      return false;
    }));
    KillTimer(window_.handle(), kSentinelId);
    // The record is not cleared first, so ids of timers that fired before this call are in the
    // answer too.
    std::vector<WPARAM> ids;
    for (const auto& m : window_.seen()) {
      if (m.message == WM_TIMER)
        ids.push_back(m.wparam);
    }
    return ids;
  }

  // Declared before the window, so the folders are set up first and outlive it.
  ScopedTestFolders folders_;
  RecordingWindow window_;
};

TEST_F(TimerApiTest, PeriodsAreClampedAndASecondSetReplaces) {
  struct Case {
    UINT asked;
    UINT period;
  } cases[] = {{0, 10}, {3, 10}, {10, 10}, {26, 26}, {0xFFFFFFFF, 0x7FFFFFFF}};
  // The same id is set again without a kill, so each round also shows that the new period replaces
  // the last: after 10 comes 26, then 0x7FFFFFFF.
  for (const Case& c : cases) {
    EXPECT_EQ(SetTimer(window_.handle(), kPumpId, c.asked, nullptr), kPumpId);
    EXPECT_EQ(TimerPeriodForTesting(window_.handle(), kPumpId), c.period) << c.asked;
  }
  EXPECT_TRUE(KillTimer(window_.handle(), kPumpId));
  EXPECT_EQ(TimerPeriodForTesting(window_.handle(), kPumpId), std::nullopt);
  EXPECT_EQ(SetTimer(window_.handle(), 0, 10, nullptr), 1u);
}

TEST_F(TimerApiTest, ATimerFiresWithItsIdAndNotBeforeItsPeriod) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(SetTimer(window_.handle(), kPumpId, 3, nullptr), kPumpId);
  window_.set_reaction([&](const RecordedMessage& m) {
    if (m.message == WM_TIMER)
      KillTimer(m.window, m.wparam);  // the pump's way: one shot
  });
  ASSERT_TRUE(RecordingWindow::PumpUntil([&] { return !window_.seen().empty(); }));
  // 3 ms was asked for, but the clamp raises it to 10, so 10 is the earliest it may fire.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  EXPECT_EQ(window_.seen()[0], (RecordedMessage{window_.handle(), WM_TIMER, kPumpId, 0}));
  // The reaction kills whichever timer fires, so it goes before the sentinel is set.
  window_.set_reaction(nullptr);
  // Killed in its own WM_TIMER: nothing more before a 60 ms sentinel.
  EXPECT_EQ(TimerIdsUntilSentinel(60), (std::vector<WPARAM>{kPumpId, kSentinelId}));
}

TEST_F(TimerApiTest, AKilledOrReplacedTimerDoesNotFireOnItsOldPeriod) {
  // Nothing is pumped between these calls, so a leftover 10 ms expiry of timer 1 or 2 would show
  // up ahead of the 60 ms sentinel.
  ASSERT_TRUE(SetTimer(window_.handle(), 1, 10, nullptr));
  ASSERT_TRUE(KillTimer(window_.handle(), 1));
  ASSERT_TRUE(SetTimer(window_.handle(), 2, 10, nullptr));
  ASSERT_TRUE(SetTimer(window_.handle(), 2, 5000, nullptr));  // replaces: due in 5 s now
  EXPECT_EQ(TimerIdsUntilSentinel(60), std::vector<WPARAM>{kSentinelId});
}

TEST_F(TimerApiTest, APeriodicTimerKeepsFiring) {
  ASSERT_TRUE(SetTimer(window_.handle(), kPumpId, 10, nullptr));
  ASSERT_TRUE(RecordingWindow::PumpUntil([&] { return window_.seen().size() >= 5; }));
  for (const auto& m : window_.seen())
    EXPECT_EQ(m.wparam, kPumpId);
}

TEST_F(TimerApiTest, ADestroyedWindowTakesItsTimersAlong) {
  auto other = std::make_unique<RecordingWindow>();
  const HWND handle = other->handle();
  ASSERT_TRUE(SetTimer(handle, kPumpId, 10, nullptr));
  // Destroys the window without a KillTimer; the handle value is kept to ask about the timer
  // afterwards.
  other.reset();
  EXPECT_EQ(TimerPeriodForTesting(handle, kPumpId), std::nullopt);
  EXPECT_EQ(TimerIdsUntilSentinel(60), std::vector<WPARAM>{kSentinelId});
}

TEST_F(TimerApiTest, RefusedTimers) {
  EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // The window is valid here, so the callback alone causes the refusal.
  EXPECT_EQ(SetTimer(window_.handle(), 1, 10,
                     [](HWND, UINT, UINT_PTR, DWORD) {}),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(KillTimer(window_.handle(), 99));
  // Starts at 1 so that the 0 expected below can only come from the refused call.
  UINT_PTR from_other_thread = 1;
  DWORD error = 0;
  std::thread other([&] {
    from_other_thread = SetTimer(window_.handle(), 1, 10, nullptr);
    // Read on the thread that made the call, right after it.
    error = GetLastError();
  });
  other.join();
  EXPECT_EQ(from_other_thread, 0u);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace winstub
