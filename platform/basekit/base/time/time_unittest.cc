/*
 * Pins down the rounding of spans to milliseconds, negative ones included, and the basic promises
 * of the monotonic clock.
 */
#include "base/time/time.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(TimeDeltaTest, MillisecondsTruncateOrRoundUpAsAsked) {
  struct Case {
    int64_t us;
    int64_t truncated;
    int64_t rounded_up;
  };
  // For 3001 us the quotient is 3 and 3001 exceeds 3000, so rounding up gives 4. For -1500 us
  // truncation has already moved up to -1, so both answers agree.
  const Case kCases[] = {
      {0, 0, 0},    {1, 0, 1},  {999, 0, 1},     {1000, 1, 1},
      {3001, 3, 4}, {-1, 0, 0}, {-1500, -1, -1}, {-2000, -2, -2},
  };
  for (const Case& test : kCases) {
    TimeDelta delta = TimeDelta::FromMicroseconds(test.us);
    EXPECT_EQ(delta.InMilliseconds(), test.truncated) << test.us;
    EXPECT_EQ(delta.InMillisecondsRoundedUp(), test.rounded_up) << test.us;
  }
}

TEST(TimeTicksTest, NowIsMonotonicAndNeverNull) {
  TimeTicks first = TimeTicks::Now();
  TimeTicks second = TimeTicks::Now();
  EXPECT_FALSE(first.is_null());
  // Two readings may fall within the same microsecond, so equality has to pass.
  EXPECT_GE(second, first);
  EXPECT_EQ((first + TimeDelta::FromSeconds(3)) - first, TimeDelta::FromMicroseconds(3000000));
}

}  // namespace
}  // namespace base
