/*
 * Checks both codec parameter readers against texts built by two helpers, one for video and one
 * for audio. Each helper returns a complete, acceptable text and can put one extra fragment ahead
 * of its members. Since the readers keep the first of two equal names, that fragment replaces a
 * good value without the rest being rewritten. One test reads the values back, the other runs
 * tables of texts that must give nothing.
 */
#include "platform/cindral/codec_config.h"

#include <gtest/gtest.h>

#include <string>

namespace cindral {
namespace {

// The texts as the service writes them (members sorted, numbers as strings), cut to what the
// readers look at plus a few members they leave alone.
std::string VideoText(const std::string& override_member = "") {
  // The fragment must bring its own trailing comma. Without it the whole text is malformed, and a
  // refusal would no longer say anything about the value under test.
  return "{\"codecParams\":{" + override_member +
         "\"frame_rate\":\"15\",\"gop_size\":\"15\",\"height\":\"480\","
         "\"max_bits_rate\":\"1600000\",\"mtu_size\":\"1200\",\"preset\":\"faster\","
         "\"video_bits_rate\":\"800000\",\"video_codec_id\":\"28\",\"width\":\"640\"}}";
}

std::string AudioText(const std::string& override_member = "") {
  return "{\"codecParams\":{" + override_member +
         "\"audio_bits_rate\":\"24000\",\"audio_codec_id\":\"86018\",\"frame_size\":\"2048\","
         "\"in_channel_count\":\"2\",\"in_sample_rate\":\"44100\",\"out_channel_count\":\"2\","
         "\"out_sample_rate\":\"44100\"}}";
}

TEST(CodecConfigTest, ReadsTheServicesTexts) {
  const auto video = ParseVideoCodecConfig(VideoText());
  // Stops the test here on an empty result, before the lines below dereference it.
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->height, 480);
  EXPECT_EQ(video->frame_rate, 15);
  EXPECT_EQ(video->gop_size, 15);
  EXPECT_EQ(video->bit_rate_bps, 800000);
  EXPECT_EQ(video->max_bit_rate_bps, 1600000);
  EXPECT_EQ(video->preset, "faster");

  const auto audio = ParseAudioCodecConfig(AudioText());
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->sample_rate, 44100);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_EQ(audio->bit_rate_bps, 24000);
  EXPECT_EQ(audio->frame_size, 2048);

  // JSON integers are as good as their decimal text.
  EXPECT_TRUE(ParseVideoCodecConfig(VideoText("\"width\":640,")));
  // A maximum below the average is lifted to it.
  EXPECT_EQ(ParseVideoCodecConfig(VideoText("\"max_bits_rate\":\"1000\","))->max_bit_rate_bps,
            800000);
}

// Each case puts one member in front of the good ones; a name given twice counts as its first.
TEST(CodecConfigTest, RefusesTextsItCannotUse) {
  // An unusable value still claims its name: `true` for the width is stored as empty, and the good
  // "640" behind it is not taken. A fragment can replace a member but not remove one, so the text
  // without a bit rate is spelled out in full.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "codecParams"},
      {"truncated", VideoText().substr(0, VideoText().size() - 3)},
      {"trailing bytes", VideoText() + "{}"},
      {"array root", "[" + VideoText() + "]"},
      {"params not an object", "{\"codecParams\":\"640\"}"},
      {"no params", "{\"params\":{}}"},
      {"H.264 in today's numbering", VideoText("\"video_codec_id\":\"27\",")},
      {"odd width", VideoText("\"width\":\"641\",")},
      {"zero height", VideoText("\"height\":\"0\",")},
      {"huge width", VideoText("\"width\":\"99999999999999999999999\",")},
      {"negative rate", VideoText("\"frame_rate\":\"-15\",")},
      {"text after digits", VideoText("\"width\":\"640px\",")},
      {"blank before digits", VideoText("\"width\":\" 640\",")},
      {"fraction", VideoText("\"width\":640.0,")},
      {"boolean", VideoText("\"width\":true,")},
      {"nested value", VideoText("\"width\":{\"w\":640},")},
      {"no bit rate", "{\"codecParams\":{\"frame_rate\":\"15\",\"gop_size\":\"15\","
                      "\"height\":\"480\",\"max_bits_rate\":\"1\",\"preset\":\"fast\","
                      "\"video_codec_id\":\"28\",\"width\":\"640\"}}"},
      {"deep nesting", "{\"codecParams\":" + std::string(100000, '[') + "}"},
      {"too long", VideoText("\"filePath\":\"" + std::string(70000, 'a') + "\",")},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(ParseVideoCodecConfig(c.text)) << c.name;

  // The odd rate is given for both input and output, as a lone 44101 would already fail for
  // differing from 44100. The escaped NUL becomes a fifth character after "2048"; number parsing
  // stops in front of it, short of the end, so the value is refused.
  const struct {
    const char* name;
    std::string text;
  } audio_cases[] = {
      {"video text", VideoText()},
      {"other codec", AudioText("\"audio_codec_id\":\"86017\",")},
      {"rates differ", AudioText("\"out_sample_rate\":\"48000\",")},
      {"odd rate", AudioText("\"in_sample_rate\":\"44101\",\"out_sample_rate\":\"44101\",")},
      {"no channels", AudioText("\"in_channel_count\":\"0\",")},
      {"many channels", AudioText("\"in_channel_count\":\"9\",")},
      {"other frame size", AudioText("\"frame_size\":\"1024\",")},
      {"string with NUL", AudioText("\"frame_size\":\"2048\\u0000\",")},
  };
  for (const auto& c : audio_cases)
    EXPECT_FALSE(ParseAudioCodecConfig(c.text)) << c.name;
}

}  // namespace
}  // namespace cindral
