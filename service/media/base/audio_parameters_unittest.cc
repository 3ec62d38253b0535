/*
 * Tests the audio parameters' defaults and Reset, and the two channel layout functions that Reset
 * and its callers rely on. Failed checks are observed through a log capture: execution goes on
 * after a failed check, so a test can count the logged lines and then look at the values that were
 * stored.
 */
#include "service/media/base/audio_parameters.h"

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/base/channel_layout.h"

namespace media {
namespace {

TEST(AudioParametersTest, DefaultsAreZeroButTheProcessingSettings) {
  AudioParameters params;
  EXPECT_EQ(params.delay(), 0);
  EXPECT_EQ(params.channel_layout(), CHANNEL_LAYOUT_NONE);
  EXPECT_EQ(params.sample_rate(), 0);
  EXPECT_EQ(params.bits_per_sample(), 0);
  EXPECT_EQ(params.frames_per_buffer(), 0);
  EXPECT_EQ(params.channels(), 0);
  EXPECT_EQ(params.mix_level(), 0.0);
  EXPECT_EQ(params.gain(), 1.0f);
  EXPECT_EQ(params.equalizer_mode(), 1);
  EXPECT_FALSE(params.processing_on());
  EXPECT_EQ(params.bit_rate(), 64);
}

TEST(AudioParametersTest, ResetSetsTheDeviceFormatAndKeepsTheRest) {
  // Each setting gets a value other than its default, so a Reset that restored defaults would show
  // up below.
  AudioParameters params;
  params.set_delay(120);
  params.set_mix_level(0.75);
  params.set_gain(2.5f);
  params.set_equalizer_mode(3);
  params.set_processing_on(true);
  params.set_bit_rate(128);

  base::ScopedLogCapture log;
  // Two channels guess stereo, whose count is 2 again, so the check passes and nothing is logged.
  params.Reset(GuessChannelLayout(2), 2, 48000, 16, 480);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(params.channel_layout(), CHANNEL_LAYOUT_STEREO);
  EXPECT_EQ(params.channels(), 2);
  EXPECT_EQ(params.sample_rate(), 48000);
  EXPECT_EQ(params.bits_per_sample(), 16);
  EXPECT_EQ(params.frames_per_buffer(), 480);

  EXPECT_EQ(params.delay(), 120);
  EXPECT_EQ(params.mix_level(), 0.75);
  EXPECT_EQ(params.gain(), 2.5f);
  EXPECT_EQ(params.equalizer_mode(), 3);
  EXPECT_TRUE(params.processing_on());
  EXPECT_EQ(params.bit_rate(), 128);
}

TEST(AudioParametersTest, ResetChecksTheCountAgainstTheLayoutUnlessDiscrete) {
  AudioParameters params;
  base::ScopedLogCapture log;
  // Mono counts 1 channel but 2 are passed, which fails the check once.
  params.Reset(CHANNEL_LAYOUT_MONO, 2, 44100, 16, 441);
  EXPECT_EQ(log.Count("Check failed: channels == ChannelLayoutToChannelCount(channel_layout)"),
            1u);
  // The values are taken all the same.
  EXPECT_EQ(params.channels(), 2);
  EXPECT_EQ(params.channel_layout(), CHANNEL_LAYOUT_MONO);

  // With the discrete layout the comparison is skipped, so 12 channels log nothing.
  params.Reset(CHANNEL_LAYOUT_DISCRETE, 12, 48000, 32, 480);
  // Nine channels guess the unsupported layout, whose count is 0. The check does run here, and
  // passes because 0 is passed as the count.
  params.Reset(GuessChannelLayout(9), 0, 48000, 16, 480);
  // The capture still holds the mono failure, so one line means that the last two calls added
  // none.
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(params.channel_layout(), CHANNEL_LAYOUT_UNSUPPORTED);
}

TEST(ChannelLayoutTest, GuessAndCountFollowTheKitsNumbering) {
  // {channels, the layout number the guess gives}
  const int cases[][2] = {{1, 2}, {2, 3}, {3, 5}, {4, 8}, {5, 9}, {6, 10}, {7, 23}, {8, 14}};
  for (const auto& c : cases) {
    ChannelLayout layout = GuessChannelLayout(c[0]);
    EXPECT_EQ(static_cast<int>(layout), c[1]) << c[0] << " channels";
    EXPECT_EQ(ChannelLayoutToChannelCount(layout), c[0]) << c[0] << " channels";
  }
  // These are the counts just outside 1 to 8, a negative one, and 29, which is the number of the
  // discrete layout but must not be read as a layout when given as a count.
  for (int channels : {-1, 0, 9, 29}) {
    EXPECT_EQ(GuessChannelLayout(channels), CHANNEL_LAYOUT_UNSUPPORTED) << channels;
  }
  EXPECT_EQ(static_cast<int>(CHANNEL_LAYOUT_UNSUPPORTED), 1);
  EXPECT_EQ(static_cast<int>(CHANNEL_LAYOUT_DISCRETE), 29);
  for (ChannelLayout layout : {CHANNEL_LAYOUT_NONE, CHANNEL_LAYOUT_UNSUPPORTED,
                               CHANNEL_LAYOUT_DISCRETE}) {
    EXPECT_EQ(ChannelLayoutToChannelCount(layout), 0) << layout;
  }
}

}  // namespace
}  // namespace media
