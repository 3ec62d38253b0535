#include "service/media/audio/audio_resampler.h"

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace {

namespace tools = sorvetil::media_tools;

// Runs packets of `frames` frames through the resampler; the produced frames of each packet.
std::vector<size_t> RunPackets(AudioResampler* resampler, int input_channels,
                               int output_channels, int frames, int packets) {
  std::vector<int16_t> input(static_cast<size_t>(frames) * input_channels, 1000);
  std::vector<int16_t> output(static_cast<size_t>(frames) * 8 + 1024);
  std::vector<size_t> produced;
  for (int packet = 0; packet < packets; ++packet) {
    const int64_t bytes =
        resampler->Convert(input.data(), input.size() * 2, output.data(), output.size());
    produced.push_back(static_cast<size_t>(bytes) / (2 * output_channels));
  }
  return produced;
}

TEST(AudioResamplerTest, FortyEightKilohertzStereoToFortyFourMonoStepsByTheRatio) {
  AudioResampler resampler;
  ASSERT_TRUE(resampler.Setup(1, 2, 44100, 48000));
  ASSERT_NE(resampler.channel(0), nullptr);
  EXPECT_EQ(resampler.channel(0)->step(), 71331);  // trunc((48000 / 44100) x 65536)
  EXPECT_EQ(resampler.channel(0)->decimation(), 1);
  EXPECT_EQ(resampler.channel(1), nullptr);
  const std::vector<size_t> produced = RunPackets(&resampler, 2, 1, 480, 100);
  size_t total = 0;
  for (size_t frames : produced) {
    EXPECT_EQ(frames, 441u);
    total += frames;
  }
  EXPECT_EQ(total, 44100u);
}

TEST(AudioResamplerTest, FortyFourToFortyEightGivesTheFullShareAfterTheFirstPacket) {
  AudioResampler resampler;
  ASSERT_TRUE(resampler.Setup(2, 2, 48000, 44100));
  const std::vector<size_t> produced = RunPackets(&resampler, 2, 2, 441, 50);
  EXPECT_EQ(produced[0], 479u);
  for (size_t i = 1; i < produced.size(); ++i) EXPECT_EQ(produced[i], 480u) << i;
}

TEST(AudioResamplerTest, RatesBelowHalfTheInputKeepTheirWholeShare) {
  const struct {
    int32_t input_rate, output_rate, decimation;
    bool exact;  // Whole ratios need no interpolation.
  } kCases[] = {{48000, 22050, 2, false}, {48000, 16000, 3, true}, {44100, 8000, 5, false},
                {48000, 8000, 6, true}};
  for (const auto& c : kCases) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Setup(1, 2, c.output_rate, c.input_rate));
    EXPECT_EQ(resampler.channel(0)->decimation(), c.decimation);
    EXPECT_EQ(resampler.channel(0)->step() == ResamplerChannel::kOne, c.exact);
    // Ten seconds in packets of 10 ms.
    const std::vector<size_t> produced =
        RunPackets(&resampler, 2, 1, c.input_rate / 100, 1000);
    size_t total = 0;
    for (size_t frames : produced) total += frames;
    EXPECT_NEAR(static_cast<double>(total), c.output_rate * 10.0, 2.0) << c.output_rate;
  }
}

TEST(AudioResamplerTest, ALongRunKeepsItsRate) {
  // Ten minutes of 48 kHz stereo into 44.1 kHz mono: no frame gained or lost on the way.
  AudioResampler resampler;
  ASSERT_TRUE(resampler.Setup(1, 2, 44100, 48000));
  size_t total = 0;
  for (size_t frames : RunPackets(&resampler, 2, 1, 480, 60000)) total += frames;
  EXPECT_EQ(total, 44100u * 600);
}

TEST(AudioResamplerTest, ChannelsAreAveragedOrDoubled) {
  AudioResampler down;
  ASSERT_TRUE(down.Setup(1, 2, 16000, 48000));  // Whole ratio: averages of three.
  std::vector<int16_t> stereo;
  for (int i = 0; i < 6; ++i) stereo.insert(stereo.end(), {1000, -3001});
  std::vector<int16_t> mono(16, 0);
  ASSERT_EQ(down.Convert(stereo.data(), stereo.size() * 2, mono.data(), mono.size()), 4);
  // (1000 - 3001) >> 1 = -1001 per frame; the average of three of them.
  EXPECT_EQ(mono[0], static_cast<int16_t>(static_cast<int64_t>(std::trunc(21845 * -3003.0f)) >> 16));
  EXPECT_EQ(mono[0], mono[1]);

  AudioResampler up;
  ASSERT_TRUE(up.Setup(2, 1, 48000, 24000));
  std::vector<int16_t> ramp = {0, 1000, 2000, 3000, 4000};
  std::vector<int16_t> out(64, 0);
  const int64_t bytes = up.Convert(ramp.data(), ramp.size() * 2, out.data(), out.size());
  ASSERT_EQ(bytes, 8 * 4);
  for (int frame = 0; frame < 8; ++frame) {
    EXPECT_EQ(out[2 * frame], out[2 * frame + 1]) << frame;
    EXPECT_EQ(out[2 * frame], frame * 500) << frame;  // Halfway points interpolated.
  }
}

TEST(AudioResamplerTest, RefusesWhatItCannotConvert) {
  AudioResampler resampler;
  EXPECT_FALSE(resampler.Setup(3, 2, 48000, 44100));
  EXPECT_FALSE(resampler.Setup(1, 6, 48000, 44100));
  EXPECT_FALSE(resampler.Setup(0, 2, 48000, 44100));
  EXPECT_FALSE(resampler.Setup(2, 2, 0, 44100));
  EXPECT_FALSE(resampler.Setup(2, 2, 48000, -1));
  EXPECT_FALSE(resampler.has_state());
  int16_t sample = 0;
  EXPECT_EQ(resampler.Convert(&sample, 2, &sample, 1), -1);
  ASSERT_TRUE(resampler.Setup(1, 1, 48000, 44100));
  EXPECT_EQ(resampler.Convert(nullptr, 2, &sample, 1), -1);
}

TEST(AudioResamplerTest, OutputNeverExceedsTheCapacity) {
  AudioResampler resampler;
  ASSERT_TRUE(resampler.Setup(2, 1, 192000, 8000));  // 24 output frames per input sample.
  std::vector<int16_t> input(800, 5000);
  std::vector<int16_t> output(100 + 16, 0x5A5A);  // Room for 50 frames, then a guard.
  const int64_t bytes = resampler.Convert(input.data(), input.size() * 2, output.data(), 100);
  EXPECT_EQ(bytes, 100 * 2);
  for (size_t i = 100; i < output.size(); ++i) EXPECT_EQ(output[i], 0x5A5A) << i;
}

// A 1 kHz tone through our resampler and through ffmpeg's aresample; the two agree within
// 30 dB at the best lag and sox hears 1 kHz in ours.
struct ToneCase {
  const char* name;
  int input_rate, input_channels, output_rate, output_channels;
};

class AudioResamplerToneTest : public testing::TestWithParam<ToneCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/resampler_tone_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { tools::RunCapture("rm -rf " + folder_); }

  std::string folder_;
};

std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = tools::ReadFileBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The signal-to-difference ratio in dB of channel 0 of `ours` read `lag` frames later (between
// frames by linear interpolation) against `reference`, over the reference's frames
// [begin, end).
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& ours, int channels,
           size_t begin, size_t end, double lag) {
  const size_t ours_frames = ours.size() / channels;
  double signal = 0, noise = 0;
  for (size_t i = begin; i < std::min(end, reference.size() / channels); ++i) {
    const double at = static_cast<double>(i) + lag;
    const double whole = std::floor(at);
    if (whole < 0 || whole + 1 >= static_cast<double>(ours_frames)) continue;
    const size_t j = static_cast<size_t>(whole);
    const double part = at - whole;
    const double o = ours[j * channels] * (1 - part) + ours[(j + 1) * channels] * part;
    const double r = reference[i * channels];
    signal += r * r;
    noise += (r - o) * (r - o);
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

// The best of Snr over lags within +-32 frames: whole frames first, then sixteenths around
// the best whole one (the two resamplers may be a fraction of a frame apart).
double BestSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& ours,
               int channels, size_t begin, size_t end) {
  int best_lag = 0;
  double best = -1000;
  for (int lag = -32; lag <= 32; ++lag) {
    const double snr = Snr(reference, ours, channels, begin, end, lag);
    if (snr > best) {
      best = snr;
      best_lag = lag;
    }
  }
  for (int sixteenth = -16; sixteenth <= 16; ++sixteenth)
    best = std::max(best, Snr(reference, ours, channels, begin, end, best_lag + sixteenth / 16.0));
  return best;
}

TEST_P(AudioResamplerToneTest, AgreesWithFfmpegAndSoxHearsTheTone) {
  const ToneCase& c = GetParam();
  for (const char* tool : {"ffmpeg", "sox"}) ASSERT_TRUE(tools::ToolInPath(tool)) << tools::MissingToolText(tool);
  const std::string tone = folder_ + "/tone.raw", ours = folder_ + "/ours.raw",
                    reference = folder_ + "/reference.raw";
  int status = -1;
  tools::RunCapture("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=1000:sample_rate=" +
                        std::to_string(c.input_rate) + ":duration=3 -af volume=0.5 -ac " +
                        std::to_string(c.input_channels) + " -f s16le -y " + tone,
                    &status);
  ASSERT_EQ(status, 0);
  // The same conversion by ffmpeg: channels averaged (or copied) exactly as ours do.
  const std::string channels =
      c.input_channels == 2 && c.output_channels == 1 ? "pan=mono|c0=0.5*c0+0.5*c1,"
      : c.input_channels == 1 && c.output_channels == 2 ? "pan=stereo|c0=c0|c1=c0,"
                                                          : "";
  tools::RunCapture("ffmpeg -nostdin -v error -f s16le -ar " + std::to_string(c.input_rate) +
                        " -ac " + std::to_string(c.input_channels) + " -i " + tone + " -af '" +
                        channels + "aresample=" + std::to_string(c.output_rate) +
                        "' -f s16le -y " + reference,
                    &status);
  ASSERT_EQ(status, 0);

  AudioResampler resampler;
  ASSERT_TRUE(resampler.Setup(c.output_channels, c.input_channels, c.output_rate, c.input_rate));
  const std::vector<int16_t> input = ReadSamples(tone);
  const size_t packet = static_cast<size_t>(c.input_rate / 100) * c.input_channels;
  std::vector<int16_t> converted, room(packet * 8 + 1024);
  for (size_t at = 0; at + packet <= input.size(); at += packet) {
    const int64_t bytes = resampler.Convert(input.data() + at, packet * 2, room.data(), room.size());
    ASSERT_GE(bytes, 0);
    converted.insert(converted.end(), room.begin(), room.begin() + bytes / 2);
  }
  {
    std::ofstream out(ours, std::ios::binary);
    out.write(reinterpret_cast<const char*>(converted.data()),
              static_cast<std::streamsize>(converted.size() * 2));
  }
  const std::vector<int16_t> expected = ReadSamples(reference);
  EXPECT_NEAR(static_cast<double>(converted.size()), static_cast<double>(expected.size()),
              4.0 * c.output_channels);
  // Over the first second: the 16.16 step is a little short of the exact ratio (71331 for
  // 71331.7 at 48 -> 44.1 kHz), so ours drifts against an exact resampler by about 0.4 frames
  // a second until the share drops a frame; no single lag lines up a longer stretch.
  EXPECT_GE(BestSnr(expected, converted, c.output_channels, 100, c.output_rate), 30.0);

  const std::string stat = tools::RunCapture(
      "sox -t raw -r " + std::to_string(c.output_rate) + " -e signed -b 16 -c " +
      std::to_string(c.output_channels) + " " + ours + " -n remix 1 stat 2>&1");
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_NEAR(std::stod(stat.substr(at + 18)), 1000.0, 10.0) << stat;
}

INSTANTIATE_TEST_SUITE_P(
    Tones, AudioResamplerToneTest,
    testing::Values(ToneCase{"stereo48_to_mono44", 48000, 2, 44100, 1},
                    ToneCase{"mono44_to_stereo48", 44100, 1, 48000, 2},
                    ToneCase{"stereo48_to_mono22", 48000, 2, 22050, 1},
                    ToneCase{"stereo44_to_stereo48", 44100, 2, 48000, 2}),
    [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace media
