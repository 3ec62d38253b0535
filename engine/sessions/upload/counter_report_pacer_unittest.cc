#include "engine/sessions/upload/counter_report_pacer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ostrel
