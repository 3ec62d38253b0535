#include "engine/sessions/common/session_loop_waiter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace ostrel {
namespace {

constexpr int kLongMs = 60000;

// A wake-up ends a wait without a time limit (a loop with nothing to do until it is stopped),
// or one that would otherwise last a minute, whether it comes while the loop waits or before it
// began to.
TEST(SessionLoopWaiterTest, WakeEndsTheWaitAndOneBeforeItEndsTheNext) {
  SessionLoopWaiter waiter;
  std::atomic<bool> waiting{false};
  std::thread waker([&] {
    while (!waiting.load()) std::this_thread::yield();
    // The loop may not have reached its wait yet: either way the wait ends.
    waiter.Wake();
  });
  waiting = true;
  EXPECT_EQ(waiter.Wait(-1, false, false, -1), SessionLoopWaiter::Ended::kWoken);
  waker.join();

  waiter.Wake();  // the loop is busy: nothing to write, the next wait returns at once
  const uint64_t written = waiter.wakeups_written();
  EXPECT_EQ(waiter.Wait(-1, false, false, kLongMs), SessionLoopWaiter::Ended::kWoken);
  EXPECT_EQ(waiter.wakeups_written(), written);
  EXPECT_EQ(waiter.Wait(-1, false, false, 1), SessionLoopWaiter::Ended::kTime);
}

// Many wake-ups of a waiting loop, each just as it goes to wait again: none is lost.
TEST(SessionLoopWaiterTest, NoWakeUpIsLostAcrossManyWaits) {
  SessionLoopWaiter waiter;
  constexpr int kRounds = 2000;
  std::atomic<int> round{0};
  std::thread waker([&] {
    for (int i = 1; i <= kRounds; ++i) {
      while (round.load() < i) std::this_thread::yield();
      waiter.Wake();
    }
  });
  int woken = 0;
  for (int i = 1; i <= kRounds; ++i) {
    round = i;
    if (waiter.Wait(-1, false, false, kLongMs) == SessionLoopWaiter::Ended::kWoken) ++woken;
  }
  waker.join();
  EXPECT_EQ(woken, kRounds);
}

// The server's socket ends the wait once it has something to read, and only then.
TEST(SessionLoopWaiterTest, ReadableSocketEndsTheWait) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, fds), 0);
  SessionLoopWaiter waiter;
  EXPECT_EQ(waiter.Wait(fds[0], true, false, 1), SessionLoopWaiter::Ended::kTime);
  ASSERT_EQ(write(fds[1], "rr", 2), 2);
  EXPECT_EQ(waiter.Wait(fds[0], true, false, kLongMs), SessionLoopWaiter::Ended::kSocket);
  // Readable but not asked to read: only the time ends the wait. Room to write counts only when
  // asked for.
  EXPECT_EQ(waiter.Wait(fds[0], false, false, 1), SessionLoopWaiter::Ended::kTime);
  char buffer[4];
  ASSERT_EQ(read(fds[0], buffer, sizeof(buffer)), 2);
  EXPECT_EQ(waiter.Wait(fds[0], false, true, kLongMs), SessionLoopWaiter::Ended::kSocket);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace ostrel
