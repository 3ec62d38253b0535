// A device's sample clock woken on time, late, and after stalls longer than its buffer: what
// it hands over, with what it lost, always adds up to the periods that fell due.
#include "platform/dshow/period_schedule.h"

#include <vector>

#include "gtest/gtest.h"

namespace dshow {
namespace {

using std::chrono::milliseconds;
using Clock = PeriodSchedule::Clock;

struct Wakes {
  const char* name;
  std::vector<int> late_ms;  // how late each wake-up comes after the deadline it waited for
  int64_t max_owed;
  int64_t handed;  // after all the wake-ups
  int64_t lost;
};

TEST(PeriodScheduleTest, WhatIsHandedOverAndLostIsWhatFellDue) {
  const Wakes cases[] = {
      {"on time", std::vector<int>(100, 0), 8, 100, 0},
      // Each wake-up 25 ms late: three periods of 10 ms fell due since the last one.
      {"always 25 ms late", std::vector<int>(100, 25), 8, 300, 0},
      {"now and then 35 ms late", {0, 0, 35, 0, 0, 35, 0, 0, 35, 0}, 8, 19, 0},
      // 3 s late once, with a buffer of 100 periods: 201 periods went unheard.
      {"a stall past the buffer", {0, 0, 3000, 0, 0}, 100, 104, 201},
      {"a stall the buffer holds", {0, 0, 990, 0, 0}, 100, 104, 0},
  };
  for (const Wakes& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start = Clock::now();
    PeriodSchedule schedule(milliseconds(10), c.max_owed, start);
    int64_t handed = 0, lost = 0;
    for (int late : c.late_ms) {
      const Clock::time_point now = schedule.next_deadline() + milliseconds(late);
      const PeriodSchedule::Due due = schedule.Take(now);
      EXPECT_GE(due.count, 1) << "a wake-up at a deadline hands over its period";
      EXPECT_LE(due.count, c.max_owed);
      handed += due.count;
      lost += due.lost;
      // Every period that fell due by now is handed over or lost: the device's clock is
      // never behind the time that passed by a period.
      EXPECT_EQ(handed + lost, (now - start) / milliseconds(10) + 1);
      EXPECT_EQ(schedule.periods(), handed + lost);
      EXPECT_GT(schedule.next_deadline(), now);
      EXPECT_LE(schedule.next_deadline(), now + milliseconds(10));
    }
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(PeriodScheduleTest, AnEarlyOrRepeatedLookHandsOverNothing) {
  const Clock::time_point start = Clock::now();
  PeriodSchedule schedule(milliseconds(10), 4, start);
  EXPECT_EQ(schedule.Take(start - milliseconds(5)).count, 0);
  EXPECT_EQ(schedule.Take(start).count, 1);
  EXPECT_EQ(schedule.Take(start).count, 0);
  EXPECT_EQ(schedule.Take(start + milliseconds(9)).count, 0);
  EXPECT_EQ(schedule.Take(start + milliseconds(10)).count, 1);
  // A clock that steps back (a test's) hands over nothing until it has caught up.
  EXPECT_EQ(schedule.Take(start + milliseconds(3)).count, 0);
  EXPECT_EQ(schedule.Take(start + milliseconds(25)).count, 1);
}

}  // namespace
}  // namespace dshow
