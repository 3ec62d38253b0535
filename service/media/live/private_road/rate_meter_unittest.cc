/*
 * Feeds the meter hand-picked seconds, so each expected rate can be worked out exactly.
 */
#include "service/media/live/private_road/rate_meter.h"

#include "gtest/gtest.h"

namespace media {
namespace {

TEST(RateMeterTest, RateOfEachClosedWindow) {
  RateMeter meter(1);
  meter.Add(2048, 1000);  // opens the window
  EXPECT_EQ(meter.rate(), 0.0f);
  meter.Add(1024, 1000);
  EXPECT_EQ(meter.rate(), 0.0f) << "the window is still open";
  // The byte that closes a window counts in it: 2048 + 1024 + 1024 over 1 s.
  meter.Add(1024, 1001);
  EXPECT_FLOAT_EQ(meter.rate(), 4.0f);
  // Bytes after a silence spread over the whole silence.
  meter.Add(8192, 1005);
  // 8192 bytes over 4 s.
  EXPECT_FLOAT_EQ(meter.rate(), 2.0f);
  meter.ResetRate();
  EXPECT_EQ(meter.rate(), 0.0f);
}

TEST(RateMeterTest, LongerWindowWaitsForItsLength) {
  RateMeter meter(5);
  for (int64_t second = 10; second < 15; ++second) {
    meter.Add(10240, second);
    EXPECT_EQ(meter.rate(), 0.0f) << second;
  }
  meter.Add(10240, 15);
  // Six adds make 61440 bytes over 5 s.
  EXPECT_FLOAT_EQ(meter.rate(), 12.0f);
}

}  // namespace
}  // namespace media
