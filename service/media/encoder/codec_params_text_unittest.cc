/*
 * Compares whole texts byte for byte, has Python's JSON reader confirm their form, and checks the
 * preset choice and the width of the numbers. The texts depend on an environment variable, so the
 * tests that compare them whole set or clear it before building any.
 */
#include "service/media/encoder/codec_params_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/files/scoped_temp_dir.h"
#include "service/media/encoder/test/encoder_test_support.h"

namespace media {
namespace {

// The fixed 15 pictures a second and 800 kbit/s are what the expected text shows as gop_size 15,
// 800000 and 1600000.
VideoEncoderSettings Video(int32_t width, int32_t height, int32_t engine_preset = 5) {
  VideoEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frame_rate = 15;
  settings.encode.bit_rate = 800;
  settings.encode.engine_preset = engine_preset;
  return settings;
}

// The sample size and bit rate given here leave no trace in the text; the rate and channels do.
AudioEncoderSettings Audio(int32_t rate, int32_t channels) {
  AudioEncoderSettings settings;
  settings.sample_rate = rate;
  settings.channels = channels;
  settings.bits_per_sample = 16;
  settings.bit_rate = 64;
  return settings;
}

// Keys are in byte order, as the writer puts them out. The preset is "faster" because 640 is more
// than 480, not because of the engine preset 5.
constexpr char kVideo640x480[] =
    "{\"codecParams\":{\"audio_port\":\"18001\",\"filePath\":\"\",\"frame_rate\":\"15\","
    "\"frame_size\":\"2048\",\"gop_size\":\"15\",\"height\":\"480\",\"height1\":\"480\","
    "\"height2\":\"480\",\"in_channel_count\":\"2\",\"in_data_format\":\"0\",\"in_filename\":\"\","
    "\"in_sample_fmt\":\"8\",\"in_sample_rate\":\"44100\",\"ipaddr\":\"127.0.0.1\","
    "\"max_bits_rate\":\"1600000\",\"min_bits_rate\":\"800000\",\"mtu_size\":\"1200\","
    "\"out_channel_count\":\"2\",\"out_data_format\":\"0\",\"out_filename\":\"live.flv\","
    "\"out_flag\":\"8\",\"out_sample_fmt\":\"1\",\"out_sample_rate\":\"44100\","
    "\"out_streamname\":\"\",\"preset\":\"faster\",\"sdp_filename\":\"video.sdp\","
    "\"video_bits_rate\":\"800000\",\"video_bits_rate1\":\"800000\","
    "\"video_bits_rate2\":\"800000\",\"video_codec_id\":\"28\",\"width\":\"640\","
    "\"width1\":\"640\",\"width2\":\"640\"}}";

// The size, gop_size and frame_rate are the audio text's fixed values. The numbered sizes, the
// preset and the video members are absent, since only the video function adds them.
constexpr char kAudio44100Stereo[] =
    "{\"codecParams\":{\"audio_bits_rate\":\"24000\",\"audio_codec_id\":\"86018\","
    "\"audio_port\":\"18001\",\"filePath\":\"\",\"frame_rate\":\"15\",\"frame_size\":\"2048\","
    "\"gop_size\":\"50\",\"height\":\"480\",\"in_channel_count\":\"2\",\"in_data_format\":\"0\","
    "\"in_filename\":\"\",\"in_sample_fmt\":\"8\",\"in_sample_rate\":\"44100\","
    "\"ipaddr\":\"127.0.0.1\",\"max_bits_rate\":\"24000\",\"min_bits_rate\":\"12000\","
    "\"mtu_size\":\"1200\",\"out_channel_count\":\"2\",\"out_data_format\":\"0\","
    "\"out_filename\":\"live.flv\",\"out_flag\":\"8\",\"out_sample_fmt\":\"1\","
    "\"out_sample_rate\":\"44100\",\"out_streamname\":\"\",\"sdp_filename\":\"video.sdp\","
    "\"width\":\"640\"}}";

TEST(CodecParamsTextTest, VideoAndAudioTextsAsWritten) {
  ::unsetenv("SORVETIL_ENCODER_STREAM_NAME");
  // The variable was cleared just before, so that out_streamname is empty whatever the
  // surroundings of the test run hold.
  EXPECT_EQ(VideoCodecParamsText(Video(640, 480)), kVideo640x480);
  EXPECT_EQ(AudioCodecParamsText(Audio(44100, 2)), kAudio44100Stereo);
}

// Reads the text back with python3's json module: one member "codecParams" of string members
// whose stream name is the one set below; then writes it again, compact with sorted keys.
constexpr char kReader[] = R"PY(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(d) == ["codecParams"]
assert all(isinstance(v, str) for v in d["codecParams"].values())
assert d["codecParams"]["out_streamname"] == 'room "7" \\ east'
sys.stdout.write(json.dumps(d, sort_keys=True, separators=(",", ":")))
)PY";

// Python writes the parsed text again with sorted keys and no spaces. Getting the very same bytes
// back shows that the order, the spacing and the escaping of the quotes and backslash in the
// stream name agree with another JSON implementation.
TEST(CodecParamsTextTest, PythonJsonReadsThemAsCompactSortedStrings) {
  // A machine without python3 fails the test instead of passing it unchecked.
  ASSERT_TRUE(test::ToolInPath("python3")) << test::MissingToolText("python3");
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string script = folder.GetPath().Append("reader.py").value();
  // The size less one leaves out the null byte that ends the literal and is not part of the
  // script.
  ASSERT_TRUE(
      test::WriteFile(script, std::vector<uint8_t>(kReader, kReader + sizeof(kReader) - 1)));
  ::setenv("SORVETIL_ENCODER_STREAM_NAME", "room \"7\" \\ east", 1);
  // Both texts are built while the variable is set. It is cleared right after, so that later tests
  // in the process do not inherit the name.
  const std::string texts[] = {VideoCodecParamsText(Video(1280, 720)),
                               AudioCodecParamsText(Audio(48000, 1))};
  ::unsetenv("SORVETIL_ENCODER_STREAM_NAME");
  for (const std::string& text : texts) {
    const std::string path = folder.GetPath().Append("params.json").value();
    ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())));
    // An assertion that fails in the script ends it before it writes, so the comparison fails as
    // well.
    EXPECT_EQ(test::Run("python3 '" + script + "' '" + path + "'"), text);
  }
}

// Covers both sides of the shape test: 640x480 overrides preset 0, the upright pictures follow
// their preset or fall back to "medium" for 12 and -1, and the square 480x480 follows preset 7.
TEST(CodecParamsTextTest, EnginePresetFollowsThePictureShape) {
  const struct {
    int32_t width, height, engine_preset;
    const char* name;
  } cases[] = {
      {1280, 720, 5, "faster"},  {640, 480, 0, "faster"},  {360, 640, 5, "medium"},
      {360, 640, 1, "superfast"}, {360, 640, 9, "placebo"}, {360, 640, 12, "medium"},
      {360, 640, -1, "medium"},  {480, 480, 7, "slower"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnginePresetName(c.engine_preset, c.width, c.height), c.name)
        << c.width << "x" << c.height << " preset " << c.engine_preset;
    // The name has to arrive in the text too, which shows that the settings are passed on in the
    // right order.
    const std::string text = VideoCodecParamsText(Video(c.width, c.height, c.engine_preset));
    EXPECT_NE(text.find(std::string("\"preset\":\"") + c.name + "\""), std::string::npos) << text;
  }
}

TEST(CodecParamsTextTest, LargeBitRatesAreNotCut) {
  VideoEncoderSettings settings = Video(1920, 1080);
  settings.encode.bit_rate = 2000000;  // kbit/s: twice that in bit/s is beyond 32 bits
  const std::string text = VideoCodecParamsText(settings);
  EXPECT_NE(text.find("\"max_bits_rate\":\"4000000000\""), std::string::npos) << text;
  // 2000000000 still fits a signed 32-bit number; the doubled rate above is the one a narrower
  // type would spoil.
  EXPECT_NE(text.find("\"min_bits_rate\":\"2000000000\""), std::string::npos) << text;
}

}  // namespace
}  // namespace media
