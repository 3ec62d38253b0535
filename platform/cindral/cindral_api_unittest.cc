#include "platform/cindral/cindral_api.h"

#include <gtest/gtest.h>

#include <limits>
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
  EXPECT_EQ(cdrtcFpsSendBitRate(handle), 5 * 20000 * 8);
  // A much higher estimate lets the next frames through.
  cdrtcFpsUpdateTargetRates(handle, 100000000, 0, 20);
  EXPECT_FALSE(cdrtcFpsDropFrame(handle));
  cdrtcFpsDestroy(handle);
}

// The capture times reach the controller: two seconds of frames at exactly the target, handed
// over in one go, are within the rate, however fast or slow the loop runs.
TEST(CindralApiTest, FpsControllerDrainsByTheCaptureTimes) {
  CdrtcFpsHandle handle = cdrtcFpsCreate(1000000);
  ASSERT_NE(handle, nullptr);
  int advised = 0;
  for (int i = 0; i < 50; ++i) {
    advised += cdrtcFpsDropFrame(handle) ? 1 : 0;
    cdrtcFpsUpdateEncodedData(handle, 5000, 0xFFFFFC18u + static_cast<uint32_t>(i * 40), i == 0);
  }
  EXPECT_EQ(advised, 0);
  cdrtcFpsDestroy(handle);
}

TEST(CindralApiTest, NullHandlesAndNamesAreRefusedQuietly) {
  cdrtcFpsUpdateEncodedData(nullptr, 10, 0, 1);
  cdrtcFpsUpdateTargetRates(nullptr, 1, 0, 0);
  EXPECT_FALSE(cdrtcFpsDropFrame(nullptr));
  EXPECT_EQ(cdrtcFpsSendFrameRate(nullptr), 0);
  EXPECT_EQ(cdrtcFpsSendBitRate(nullptr), 0);
  cdrtcFpsDestroy(nullptr);
  EXPECT_EQ(cdrtcSetAudioDev(nullptr), -1);
  EXPECT_EQ(cdrtcSetAudioDev(""), -1);
  EXPECT_EQ(cdrtcSetAudioDev("Speakers (virtual bus)"), 0);
  EXPECT_EQ(cdrtcSetAudioDev(std::string(600, 'x').c_str()), 0);
  cdrtcSetWebrtcNackMode(1);
}

}  // namespace

namespace {

TEST(CindralApiTest, PlayerCallsOnUnknownChannelsAreRefused) {
  EXPECT_EQ(cdrtcInit(), 0);
  const uint8_t packet[24] = {0x90, 0x60};
  float volume = 0;
  EXPECT_EQ(cdrtcSetRtpData(packet, sizeof(packet), 12345), -1);
  EXPECT_EQ(cdrtcSetAudioRtcp(packet, sizeof(packet), 12345), -1);
  EXPECT_EQ(cdrtcSetPlayerWindow(nullptr, 12345), -1);
  EXPECT_EQ(cdrtcGetVolume(12345, &volume), -1);
  EXPECT_EQ(cdrtcSetVolume(12345, 0.5f), -1);
  EXPECT_EQ(cdrtcPausePlayerAudio(12345, -1), -1);
  EXPECT_EQ(cdrtcResumePlayerAudio(12345, -1), -1);
  EXPECT_EQ(cdrtcStopPlayer(-1, -1), 0);
  EXPECT_EQ(cdrtcSetStretchMode(-1, 1), 0);
}

TEST(CindralApiTest, ChannelsTakeTheirSettingsAndRefuseBadValues) {
  int audio = -1;
  int video = -1;
  ASSERT_EQ(cdrtcStartPlayer(0, 500, "", 0, 0, 0, &audio, &video, nullptr, 1), 0);
  float volume = 0;
  EXPECT_EQ(cdrtcGetVolume(audio, &volume), 0);
  EXPECT_EQ(volume, 1.0f);
  const float refused[] = {-0.1f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
  for (float value : refused)
    EXPECT_EQ(cdrtcSetVolume(audio, value), -1) << value;
  EXPECT_EQ(cdrtcSetVolume(audio, 0.25f), 0);
  EXPECT_EQ(cdrtcGetVolume(audio, &volume), 0);
  EXPECT_EQ(volume, 0.25f);
  EXPECT_EQ(cdrtcGetVolume(audio, nullptr), -1);
  EXPECT_EQ(cdrtcGetVolume(video, &volume), -1);  // a video channel has no volume
  EXPECT_EQ(cdrtcPausePlayerAudio(audio, video), 0);
  EXPECT_EQ(cdrtcResumePlayerAudio(audio, video), 0);
  int window = 0;
  EXPECT_EQ(cdrtcSetPlayerWindow(&window, video), 0);

  const uint8_t receiver_report[8] = {0x80, 201, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(cdrtcSetVideoRtcp(receiver_report, 8, video), 0);
  EXPECT_EQ(cdrtcSetAudioRtcp(receiver_report, 8, audio), 0);
  EXPECT_EQ(cdrtcSetAudioRtcp(receiver_report, 7, audio), -1);
  EXPECT_EQ(cdrtcSetVideoRtcp(nullptr, 8, video), -1);
  EXPECT_EQ(cdrtcSetRtpData(receiver_report, 0, video), -1);
  EXPECT_EQ(cdrtcSetRtpData(nullptr, 8, video), -1);
  EXPECT_EQ(cdrtcStopPlayer(audio, video), 0);
  EXPECT_EQ(cdrtcGetVolume(audio, &volume), -1);

  // Missing id outputs: the player could never be closed, so it is not opened.
  EXPECT_EQ(cdrtcStartPlayer(0, 500, "", 0, 0, 0, nullptr, &video, nullptr, 1), -1);
  EXPECT_EQ(video, -1);
}

TEST(CindralApiTest, ListsTheOutputsThatFitTheCallersRoom) {
  char names[4][256] = {};
  EXPECT_EQ(cdrtcGetAudioDev(names, -1), -1);
  EXPECT_EQ(cdrtcGetAudioDev(nullptr, 2), -1);
  EXPECT_EQ(cdrtcGetAudioDev(names, 0), 0);
  const int listed = cdrtcGetAudioDev(names, 4);
  ASSERT_GE(listed, 1);
  EXPECT_STREQ(names[0], "null");
  EXPECT_EQ(cdrtcGetAudioDev(names, 1), 1);
}

}  // namespace
