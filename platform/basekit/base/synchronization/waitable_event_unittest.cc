/*
 * Covers both reset modes on one thread, then a hand-over between two.
 */
#include "base/synchronization/waitable_event.h"

#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WaitableEventTest, AutomaticEventLetsOneWaitThroughPerSignal) {
  WaitableEvent event(false, false);
  EXPECT_FALSE(event.IsSignaled());
  event.Signal();
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_FALSE(event.IsSignaled());
  event.Signal();
  event.Wait();
  // Wait has consumed the second signal, so this zero timeout polls and fails at once.
  EXPECT_FALSE(event.TimedWait(TimeDelta()));
}

TEST(WaitableEventTest, ManualEventStaysSignalledUntilReset) {
  WaitableEvent event(true, true);
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_TRUE(event.TimedWait(TimeDelta()));
  event.Wait();
  event.Reset();
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(1)));
}

TEST(WaitableEventTest, SignalFromAnotherThreadWakesTheWaiter) {
  WaitableEvent ready(false, false);
  WaitableEvent reply(false, false);
  int value = 0;  // Ordered by the events.
  std::thread other([&] {
    ready.Wait();
    value = 42;
    reply.Signal();
  });
  ready.Signal();
  // The other thread writes value before it signals, and both sides take the event's mutex, so the
  // read below sees 42 without a lock of its own.
  reply.Wait();
  EXPECT_EQ(value, 42);
  other.join();
}

}  // namespace
}  // namespace base
