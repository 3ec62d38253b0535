/*
 * Checks the rounding rule by itself, then the real sleep against a steady clock, then the time of
 * day against std::time. The timed tests use one-sided or widened bounds, since the scheduler
 * decides when a thread resumes.
 */
#include "engine/transport/util/time_utils.h"

#include <chrono>
#include <ctime>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

TEST(TimeUtilsTest, SleepsWholeMillisecondsOnly) {
  struct Case {
    int microseconds;
    int milliseconds;
  };
  // 1999 giving 1 shows that the rest is dropped, not rounded; -5 gives 0 because integer division
  // truncates toward zero.
  const Case kCases[] = {{0, 0}, {1, 0}, {999, 0}, {1000, 1}, {1999, 1}, {10000, 10}, {-5, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SleepMillisecondsFor(c.microseconds), c.milliseconds) << c.microseconds;
  }
}

// Were 999 microseconds rounded up to one millisecond, 100 calls would need at least 100 ms.
TEST(TimeUtilsTest, SleepBelowOneMillisecondReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) SleepMicroseconds(999);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(TimeUtilsTest, SleepsAtLeastTheWholeMilliseconds) {
  auto start = std::chrono::steady_clock::now();
  SleepMicroseconds(2500);
  // 2500 microseconds are cut to 2 ms. There is no upper bound because a sleep may last longer
  // than asked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

TEST(TimeUtilsTest, TimeOfDayIsUnixTimeInMilliseconds) {
  std::time_t before = std::time(nullptr);
  TimeOfDay now = GetTimeOfDay();
  std::time_t after = std::time(nullptr);
  // The second of slack on both sides allows for the two clocks being read with different
  // granularity.
  EXPECT_GE(now.seconds, before - 1);
  EXPECT_LE(now.seconds, after + 1);
  EXPECT_EQ(now.microseconds % 1000, 0);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LE(now.microseconds, 999000);
}

}  // namespace
}  // namespace ostrel
