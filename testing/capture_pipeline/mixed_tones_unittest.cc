// The router's microphone audio with the speaker loopback mixed in, written as WAV and judged
// by ffmpeg: a 440 Hz microphone tone and a 1 kHz loopback tone, each picked out by a
// band-pass filter, keep the level each has alone through the same filter (within 1 dB).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/capture/capture_dispatch_router.h"
#include "testing/capture_pipeline/wav_file.h"
#include "testing/media_tools/outside_tool.h"

namespace capture_pipeline {
namespace {

using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

constexpr int kRate = 48000;
constexpr int kFrames = 480;  // 10 ms packets.
constexpr int kPackets = 300;

// 10 ms of a stereo tone at `amplitude` of full scale, starting at frame `first`.
media::AudioCaptureData Tone(double hz, double amplitude, int first) {
  std::vector<int16_t> samples(kFrames * 2);
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(first + i) / kRate;
    samples[2 * i] = samples[2 * i + 1] =
        static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * t)));
  }
  media::AudioCaptureData packet;
  packet.data = media::Buffer::CopyFromAligned(reinterpret_cast<const uint8_t*>(samples.data()),
                                               static_cast<uint32_t>(samples.size() * 2));
  return packet;
}

class Collector : public media::CaptureObserver {
 public:
  void OnAudioReceived(const media::AudioCaptureData& data) override {
    bytes.insert(bytes.end(), data.data->data(), data.data->data() + data.data->size());
  }
  std::vector<uint8_t> bytes;
};

// The RMS level (dB) of the whole file after `filter`, as ffmpeg's astats reports it.
double FilteredLevel(const std::string& wav, const std::string& filter) {
  int status = 0;
  const std::string out = RunCapture("timeout 60 ffmpeg -nostdin -v info -i '" + wav +
                                         "' -af " + filter + ",astats -f null - 2>&1",
                                     &status);
  std::smatch match;
  static const std::regex kOverall("Overall[\\s\\S]*?RMS level dB: (-?[0-9.]+)");
  if (status != 0 || !std::regex_search(out, match, kOverall)) {
    ADD_FAILURE() << out;
    return 0;
  }
  return std::stod(match[1]);
}

TEST(MixedTonesTest, BothTonesKeepTheirLevels) {
  ASSERT_TRUE(ToolInPath("ffmpeg")) << MissingToolText("ffmpeg");
  char folder[] = "/tmp/mixed_tones-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";

  media::LocalProfileImpl profile(base::FilePath("/nonexistent/sorvetil/settings.ini"));
  media::CaptureDispatchRouter router(nullptr, nullptr, &profile);
  Collector mixed;
  router.AddObserver(&mixed);
  media::AudioParameters format;
  format.Reset(media::CHANNEL_LAYOUT_STEREO, 2, kRate, 16, kFrames);
  router.OnAudioInitialized(format);
  router.OnWasapiAudioInitialized(format);
  router.SetMixerOn(true);
  std::vector<uint8_t> microphone_alone, loopback_alone;
  for (int n = 0; n < kPackets; ++n) {
    const media::AudioCaptureData loopback = Tone(1000, 0.3, n * kFrames);
    const media::AudioCaptureData microphone = Tone(440, 0.3, n * kFrames);
    loopback_alone.insert(loopback_alone.end(), loopback.data->data(),
                          loopback.data->data() + loopback.data->size());
    microphone_alone.insert(microphone_alone.end(), microphone.data->data(),
                            microphone.data->data() + microphone.data->size());
    router.OnWasapiAudioReceived(loopback);
    router.OnAudioReceived(microphone);
  }
  ASSERT_EQ(mixed.bytes.size(), microphone_alone.size());
  ASSERT_TRUE(SaveWav(dir + "mixed.wav", mixed.bytes, 2, kRate));
  ASSERT_TRUE(SaveWav(dir + "microphone.wav", microphone_alone, 2, kRate));
  ASSERT_TRUE(SaveWav(dir + "loopback.wav", loopback_alone, 2, kRate));

  const double low = FilteredLevel(dir + "mixed.wav", "bandpass=f=440:t=q:w=8");
  const double high = FilteredLevel(dir + "mixed.wav", "bandpass=f=1000:t=q:w=8");
  const double low_alone = FilteredLevel(dir + "microphone.wav", "bandpass=f=440:t=q:w=8");
  const double high_alone = FilteredLevel(dir + "loopback.wav", "bandpass=f=1000:t=q:w=8");
  EXPECT_NEAR(low, low_alone, 1.0);
  EXPECT_NEAR(high, high_alone, 1.0);
  // Neither tone is lost: each is far above what the other leaves in its band.
  EXPECT_GT(low, FilteredLevel(dir + "loopback.wav", "bandpass=f=440:t=q:w=8") + 6);
  EXPECT_GT(high, FilteredLevel(dir + "microphone.wav", "bandpass=f=1000:t=q:w=8") + 6);
  RecordProperty("band_440_db", std::to_string(low) + " alone " + std::to_string(low_alone));
  RecordProperty("band_1000_db", std::to_string(high) + " alone " + std::to_string(high_alone));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace capture_pipeline
