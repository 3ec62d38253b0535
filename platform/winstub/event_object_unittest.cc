/*
 * Checks the event calls through their handles: what each reset mode leaves signalled, which event
 * a wait on several reports, when a wait times out and which arguments are refused. The fixture
 * puts a hand-driven clock in place of the real one, so a time-out comes when a test advances it.
 * The timed tests with threads first let the waiters go to sleep on that clock, then set an event
 * or move the time, and join before reading plain results.
 */
#include "platform/winstub/event_object.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/manual_wait_clock.h"
#include "platform/winstub/sync_api.h"

namespace winstub {
namespace {

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWaitClockForTesting(&clock_); }
  // The handles are closed and the real clock is put back here, since clock_ is destroyed with the
  // fixture afterwards and must not stay installed.
  void TearDown() override {
    for (HANDLE h : handles_)
      CloseHandle(h);
    SetWaitClockForTesting(nullptr);
  }
  HANDLE Event(bool manual_reset, bool signalled) {
    HANDLE h = CreateEventW(nullptr, manual_reset, signalled, nullptr);
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }

  ManualWaitClock clock_;
  std::vector<HANDLE> handles_;
};

TEST_F(EventTest, ResetModesAsOnThePlatform) {
  struct Case {
    bool manual_reset;
    bool initially_signalled;
    // Results of three waits of 0 ms in a row, then of one after SetEvent and after ResetEvent.
    DWORD first, second, after_set, after_reset;
  } cases[] = {
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT},
  };
  // For the auto-reset event that starts signalled, the first wait takes the signal and the second
  // times out; the manual-reset one answers both.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual_reset << " signalled "
                                    << c.initially_signalled);
    HANDLE e = Event(c.manual_reset, c.initially_signalled);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), c.after_set);
    // Set again because the wait above has already used up an auto-reset signal, and ResetEvent
    // would then have nothing to clear.
    ASSERT_TRUE(SetEvent(e));
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), c.after_reset);
  }
}

TEST_F(EventTest, TheLowestSignalledIndexWins) {
  HANDLE packet = Event(false, false);
  HANDLE stop = Event(true, false);
  HANDLE other = Event(false, false);
  const HANDLE all[] = {packet, stop, other};
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  // Set in the reverse of index order, so the results show that the index decides and not the time
  // of setting.
  SetEvent(other);
  SetEvent(stop);
  SetEvent(packet);
  // Both capture signals up: the packet counts first, then the stop, which stays up.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(stop);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, WaitAllTakesEveryEventAtOnce) {
  HANDLE a = Event(false, true);
  HANDLE b = Event(false, false);
  HANDLE m = Event(true, true);
  const HANDLE all[] = {a, b, m};
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a partial wait-all takes nothing";
  // The single wait above used up the signal of a, so both auto-reset events need a set before the
  // wait for all can succeed.
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
}

TEST_F(EventTest, TheTimeOutComesByTheInjectedClockAndNotBefore) {
  HANDLE packet = Event(false, false);
  HANDLE stop = Event(true, false);
  const HANDLE both[] = {packet, stop};
  DWORD first = 0xDEAD;
  std::thread waiter([&] { first = WaitForMultipleObjects(2, both, FALSE, 10); });
  // Advancing before the waiter has fixed its deadline would move its start too: begun at 9, it
  // would run until 19 and not 10.
  clock_.WaitForSleepers(1);
  clock_.Advance(9);
  // Still within its 10 ms: the stop is what ends the wait, not a time-out.
  SetEvent(stop);
  waiter.join();
  EXPECT_EQ(first, WAIT_OBJECT_0 + 1);

  ResetEvent(stop);
  DWORD second = 0xDEAD;
  std::thread second_waiter([&] { second = WaitForMultipleObjects(2, both, FALSE, 10); });
  clock_.WaitForSleepers(1);
  clock_.Advance(10);
  second_waiter.join();
  EXPECT_EQ(second, WAIT_TIMEOUT);
}

TEST_F(EventTest, AnAutoResetEventReleasesOneWaiterAManualOneAll) {
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    HANDLE e = Event(manual, false);
    std::atomic<int> released{0};
    std::atomic<int> timed_out{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&] {
        const DWORD r = WaitForSingleObject(e, 100);
        ++(r == WAIT_OBJECT_0 ? released : timed_out);
      });
    }
    clock_.WaitForSleepers(2);
    SetEvent(e);
    while (released.load() == 0)
      std::this_thread::yield();
    // For the manual-reset event a waiter that wakes late is still released, since a wait looks at
    // the signal before the deadline; the auto-reset event has only one signal to give, so the
    // other waiter runs out its 100 ms.
    clock_.Advance(100);
    for (auto& t : waiters)
      t.join();
    EXPECT_EQ(released.load(), manual ? 2 : 1);
    EXPECT_EQ(timed_out.load(), manual ? 0 : 1);
  }
}

TEST_F(EventTest, AnInfiniteWaitEndsOnlyWithTheSet) {
  HANDLE e = Event(false, false);
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, INFINITE); });
  // An infinite wait sleeps on the condition directly and not through the clock, so clock time,
  // however much, does not end it.
  clock_.Advance(1000000);
  std::this_thread::yield();
  EXPECT_EQ(result.load(), 0xDEADu);
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST_F(EventTest, TheMonotonicClockTimesOutToo) {
  SetWaitClockForTesting(nullptr);
  HANDLE e = Event(true, false);
  EXPECT_EQ(WaitForSingleObject(e, 5), WAIT_TIMEOUT);
  const HANDLE one[] = {e};
  EXPECT_EQ(WaitForMultipleObjects(1, one, FALSE, 5), WAIT_TIMEOUT);
}

TEST_F(EventTest, BadArgumentsFailTheWait) {
  HANDLE e = Event(true, true);
  // Made without Event(), because it is closed at once and TearDown would close it a second time.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  handles_.push_back(mutex);
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    DWORD error;
  };
  // The event e comes first and is signalled, yet the wait must fail: a bad handle counts even
  // behind one that could end the wait.
  const HANDLE with_closed[] = {e, closed};
  const HANDLE with_mutex[] = {e, mutex};
  const HANDLE with_null[] = {nullptr};
  for (const Case& c : {Case{"no handles", 0, many.data(), ERROR_INVALID_PARAMETER},
                        Case{"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(),
                             ERROR_INVALID_PARAMETER},
                        Case{"no array", 1, nullptr, ERROR_INVALID_PARAMETER},
                        Case{"closed handle", 2, with_closed, ERROR_INVALID_HANDLE},
                        Case{"not an event", 2, with_mutex, ERROR_INVALID_HANDLE},
                        Case{"null handle", 1, with_null, ERROR_INVALID_HANDLE}}) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The limit itself is allowed, and so is the same handle many times over.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ResetEvent(mutex));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Local\\named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace winstub
