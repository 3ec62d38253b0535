/*
 * Drives one-shot and repeating timers on a loop whose clock the test moves by hand, so seconds of
 * timer time pass without waiting. Each step advances the clock and then lets the loop run what is
 * due, and the tests count the runs. They cover the exact due time, stopping, restarting, and
 * destruction from outside or from within the task.
 */
#include "base/timer/timer.h"

#include <memory>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/test/simple_test_tick_clock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The loop's clock is the test's: time moves only by Advance(), and RunUntilIdle runs what
// has become due.
class TimerTest : public ::testing::Test {
 protected:
  // Set before a test body starts a timer, so that due times are counted on the test's clock from
  // the outset.
  TimerTest() { loop_.SetTickClockForTesting(&clock_); }

  void AdvanceAndRun(int ms) {
    clock_.Advance(TimeDelta::FromMilliseconds(ms));
    loop_.RunUntilIdle();
  }

  MessageLoop loop_;
  SimpleTestTickClock clock_;
};

class Reporter {
 public:
  void DoSendLog() { ++ticks; }
  int ticks = 0;
};

TEST_F(TimerTest, OneShotRunsOnceAfterItsDelay) {
  Reporter reporter;
  OneShotTimer<Reporter> timer;
  timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(100), &reporter, &Reporter::DoSendLog);
  EXPECT_TRUE(timer.IsRunning());
  // 99 ms and then 1 ms probe both sides of the 100 ms delay.
  AdvanceAndRun(99);
  EXPECT_EQ(reporter.ticks, 0);
  AdvanceAndRun(1);
  EXPECT_EQ(reporter.ticks, 1);
  EXPECT_FALSE(timer.IsRunning());
  AdvanceAndRun(1000);
  EXPECT_EQ(reporter.ticks, 1);
}

TEST_F(TimerTest, RepeatingRunsEveryPeriodUntilStopped) {
  Reporter reporter;
  RepeatingTimer<Reporter> timer;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(5), &reporter, &Reporter::DoSendLog);
  for (int period = 1; period <= 3; ++period) {
    AdvanceAndRun(5000);
    EXPECT_EQ(reporter.ticks, period);
  }
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
  // At one run every 5 s, these 20 s would have room for further runs if Stop() had left the
  // pending one alive.
  AdvanceAndRun(20000);
  EXPECT_EQ(reporter.ticks, 3);
}

TEST_F(TimerTest, StartingARunningTimerStartsItAnewFromNow) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*restart)(RepeatingTimer<Reporter>*, Reporter*);
  };
  const Case kCases[] = {
      {"Start again",
       [](RepeatingTimer<Reporter>* timer, Reporter* reporter) {
         timer->Start(FROM_HERE, TimeDelta::FromSeconds(1), reporter, &Reporter::DoSendLog);
       }},
      {"Reset", [](RepeatingTimer<Reporter>* timer, Reporter*) { timer->Reset(); }},
  };
  for (const Case& test : kCases) {
    Reporter reporter;
    RepeatingTimer<Reporter> timer;
    timer.Start(FROM_HERE, TimeDelta::FromSeconds(1), &reporter, &Reporter::DoSendLog);
    AdvanceAndRun(600);
    test.restart(&timer, &reporter);
    AdvanceAndRun(600);  // 1.2 s after the first start, 0.6 s after the restart.
    // The first start's run would have been due at 1000 ms. The restart at 600 ms moved it to 1600
    // ms, so nothing has run at 1200 ms.
    EXPECT_EQ(reporter.ticks, 0) << test.name;
    // Reaches 1600 ms, exactly one delay after the restart; the step after it reaches 2600 ms for
    // the second run.
    AdvanceAndRun(400);
    EXPECT_EQ(reporter.ticks, 1) << test.name;
    AdvanceAndRun(1000);
    EXPECT_EQ(reporter.ticks, 2) << test.name;
  }
}

TEST_F(TimerTest, DestroyedTimerDropsItsPendingRun) {
  Reporter reporter;
  auto timer = std::make_unique<OneShotTimer<Reporter>>();
  timer->Start(FROM_HERE, TimeDelta::FromMilliseconds(10), &reporter, &Reporter::DoSendLog);
  // The posted task holds a weak pointer to the timer, so it may still sit in the loop but no
  // longer calls the reporter.
  timer.reset();
  AdvanceAndRun(100);
  EXPECT_EQ(reporter.ticks, 0);
}

TEST_F(TimerTest, TaskMayStopOrDeleteItsOwnTimer) {
  int runs = 0;
  auto timer = std::make_unique<Timer>(true);
  Timer* raw = timer.get();
  raw->Start(FROM_HERE, TimeDelta::FromMilliseconds(10),
             Bind(
                 [](int* count, Timer* self) {
                   ++*count;
                   // The timer has already posted its next run by the time the task executes, so
                   // Stop() has to cancel that run as well as clear the running flag.
                   self->Stop();
                 },
                 &runs, raw));
  AdvanceAndRun(50);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(raw->IsRunning());

  // The task needs the owning pointer itself, as resetting it is what deletes the timer.
  std::unique_ptr<Timer>* holder = &timer;
  raw->Start(FROM_HERE, TimeDelta::FromMilliseconds(10),
             Bind(
                 [](int* count, std::unique_ptr<Timer>* owner) {
                   ++*count;
                   // Destroys the timer and its stored task in the middle of the run.
                   // RunScheduledTask executes a copy and touches no member afterwards, so the
                   // closure outlives its timer.
                   owner->reset();
                 },
                 &runs, holder));
  AdvanceAndRun(50);
  // runs carries over from the first half: one run there and one here. raw dangles from this point
  // on, so the last check looks at the owner instead.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(timer, nullptr);
}

}  // namespace
}  // namespace base
