#include "platform/cindral/cindral_api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The exported functions on the real clock: only what holds however fast the test runs.
TEST(CindralApiTest, FpsControllerDropsAfterAnOvershootAndCountsSentFrames) {
  CdrtcFpsHandle handle = cdrtcFpsCreate(10000);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(cdrtcFpsDropFrame(handle));
  for (int i = 0; i < 5; ++i)
    cdrtcFpsUpdateEncodedData(handle, 20000, static_cast<uint32_t>(i * 40), i == 0);
  // 800 kbit poured into a bucket that drains 10 kbit a second.
  EXPECT_TRUE(cdrtcFpsDropFrame(handle));
  EXPECT_EQ(cdrtcFpsSendFrameRate(handle), 5);
  // A much higher estimate lets the next frames through.
  cdrtcFpsUpdateTargetRates(handle, 100000000, 0, 20);
  EXPECT_FALSE(cdrtcFpsDropFrame(handle));
  cdrtcFpsDestroy(handle);
}

TEST(CindralApiTest, NullHandlesAndNamesAreRefusedQuietly) {
  cdrtcFpsUpdateEncodedData(nullptr, 10, 0, 1);
  cdrtcFpsUpdateTargetRates(nullptr, 1, 0, 0);
  EXPECT_FALSE(cdrtcFpsDropFrame(nullptr));
  EXPECT_EQ(cdrtcFpsSendFrameRate(nullptr), 0);
  cdrtcFpsDestroy(nullptr);
  EXPECT_EQ(cdrtcSetAudioDev(nullptr), -1);
  EXPECT_EQ(cdrtcSetAudioDev(""), -1);
  EXPECT_EQ(cdrtcSetAudioDev("Speakers (virtual bus)"), 0);
  EXPECT_EQ(cdrtcSetAudioDev(std::string(600, 'x').c_str()), 0);
  cdrtcSetWebrtcNackMode(1);
}

}  // namespace
