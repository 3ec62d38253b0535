#include "engine/sessions/upload/counter_report_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel {
namespace {

std::vector<int64_t> DueTimes(CounterReportPacer* pacer, int64_t interval_ms, int64_t from_ms,
                              int64_t to_ms, int64_t step_ms) {
  std::vector<int64_t> due;
  for (int64_t now = from_ms; now <= to_ms; now += step_ms) {
    if (pacer->IsDue(now, interval_ms)) due.push_back(now);
  }
  return due;
}

TEST(CounterReportPacerTest, OnePerIntervalFromTheFirstCheck) {
  CounterReportPacer pacer;
  EXPECT_EQ(DueTimes(&pacer, 5000, 1000, 16000, 10),
            (std::vector<int64_t>{1000, 6000, 11000, 16000}));
  // A reconnect counts from its own first check again.
  pacer.Reset();
  EXPECT_EQ(DueTimes(&pacer, 5000, 20003, 26000, 1), (std::vector<int64_t>{20003, 25003}));
}

TEST(CounterReportPacerTest, ZeroOrNegativeIntervalSwitchesTheReportOff) {
  for (int64_t interval : {int64_t{0}, int64_t{-1}, int64_t{-5000}}) {
    CounterReportPacer pacer;
    EXPECT_TRUE(DueTimes(&pacer, interval, 1, 20000, 7).empty()) << interval;
    // Switching it on later starts the periods then.
    EXPECT_TRUE(pacer.IsDue(30000, 1000));
    EXPECT_FALSE(pacer.IsDue(30999, 1000));
    EXPECT_TRUE(pacer.IsDue(31000, 1000));
  }
}

// NextDueMs names the first time at which IsDue says yes, also across a change of interval.
TEST(CounterReportPacerTest, NextDueIsTheFirstTimeItIsDue) {
  CounterReportPacer pacer;
  EXPECT_EQ(pacer.NextDueMs(700, 5000), 700);  // counting begins with the first check
  EXPECT_FALSE(pacer.NextDueMs(700, 0).has_value());
  for (int64_t interval : {int64_t{5000}, int64_t{5000}, int64_t{1500}}) {
    int64_t now = 700;
    while (!pacer.IsDue(now, interval)) ++now;
    const std::optional<int64_t> next = pacer.NextDueMs(now, interval);
    ASSERT_TRUE(next.has_value());
    int64_t first = now + 1;
    CounterReportPacer probe = pacer;
    while (!probe.IsDue(first, interval)) ++first;
    EXPECT_EQ(*next, first) << interval;
    pacer = probe;
  }
}

}  // namespace
}  // namespace ostrel
