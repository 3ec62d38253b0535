#include "service/media/video/frame_interval_gate.h"

#include <limits>

#include "gtest/gtest.h"

namespace media {
namespace {

TEST(FrameIntervalGateTest, TheIntervalCountsWholeMillisecondsOfTheRatePlusFive) {
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(15), 50000);
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(25), 33000);
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(30), 28000);
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(999), 0);
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(-5), 0);
  EXPECT_EQ(FrameIntervalGate::MinimumIntervalFor(std::numeric_limits<int32_t>::min()), 0);
}

TEST(FrameIntervalGateTest, PicturesCloserThanTheIntervalAreDropped) {
  FrameIntervalGate gate(FrameIntervalGate::MinimumIntervalFor(15));
  // The first picture passes whenever it comes, even right at the clock's start.
  EXPECT_TRUE(gate.Pass(10000));
  EXPECT_FALSE(gate.Pass(10000 + 49999));
  EXPECT_TRUE(gate.Pass(10000 + 50000));
  // Measured from the last picture that passed, not from the dropped one.
  EXPECT_FALSE(gate.Pass(60000 + 30000));
  EXPECT_TRUE(gate.Pass(60000 + 50001));
}

TEST(FrameIntervalGateTest, AClockThatRunsBackOrJumpsFarIsComparedBySign) {
  FrameIntervalGate gate(28000);
  EXPECT_TRUE(gate.Pass(std::numeric_limits<int64_t>::max()));
  EXPECT_FALSE(gate.Pass(std::numeric_limits<int64_t>::min()));
  EXPECT_FALSE(gate.Pass(0));
  FrameIntervalGate forward(28000);
  EXPECT_TRUE(forward.Pass(std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(forward.Pass(std::numeric_limits<int64_t>::max()));
}

}  // namespace
}  // namespace media
