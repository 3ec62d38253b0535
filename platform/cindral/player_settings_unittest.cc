/*
 * Checks that refused names leave the device alone and that long ones are cut.
 */
#include "platform/cindral/player_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace cindral {
namespace {

TEST(PlayerSettingsTest, KeepsTheChosenDeviceCutToItsLimit) {
  PlayerSettings& settings = PlayerSettings::Get();
  // The settings outlive a test, so it resets them before and after to stay independent of test
  // order.
  settings.ResetForTesting();
  EXPECT_EQ(settings.audio_device(), "");
  EXPECT_TRUE(settings.SetAudioDevice("Headset"));
  EXPECT_FALSE(settings.SetAudioDevice(nullptr));
  EXPECT_FALSE(settings.SetAudioDevice(""));
  EXPECT_EQ(settings.audio_device(), "Headset");
  // 300 characters go in and the first 255 remain.
  EXPECT_TRUE(settings.SetAudioDevice(std::string(300, 'd').c_str()));
  EXPECT_EQ(settings.audio_device(), std::string(PlayerSettings::kMaxDeviceNameLength, 'd'));
  settings.set_nack_mode(2);
  EXPECT_EQ(settings.nack_mode(), 2);
  settings.ResetForTesting();
}

}  // namespace
}  // namespace cindral
