#include "platform/cindral/audio_playout_clock.h"

#include <gtest/gtest.h>

namespace cindral {
namespace {

TEST(AudioPlayoutClockTest, AStutterIsSilenceLongerThanTheThreshold) {
  AudioPlayoutClock clock(100);
  // 20 ms frames arriving on time, then late: the device ran dry at 40 ms.
  EXPECT_FALSE(clock.OnFrame(0, 20));
  EXPECT_FALSE(clock.OnFrame(20, 20));
  EXPECT_FALSE(clock.OnFrame(140, 20));  // exactly 100 ms of silence: no stutter
  EXPECT_EQ(clock.OnFrame(261, 20), 101);
  // Frames that come early only fill the device.
  EXPECT_FALSE(clock.OnFrame(262, 20));
  EXPECT_FALSE(clock.OnFrame(263, 20));
  EXPECT_FALSE(clock.OnFrame(400, 20));
  // After a pause the silence does not count.
  clock.Reset();
  EXPECT_FALSE(clock.OnFrame(5000, 20));
}

TEST(AudioPlayoutClockTest, TheQueueIsBoundedSoABurstDoesNotHideALaterGap) {
  AudioPlayoutClock clock(100);
  for (int i = 0; i < 500; ++i)
    clock.OnFrame(0, 20);  // ten seconds at once, but the device holds one
  EXPECT_FALSE(clock.OnFrame(1100, 20));
  EXPECT_EQ(clock.OnFrame(1300, 20), 180);
}

}  // namespace
}  // namespace cindral
