/*
 * Feeds the volume stage short packets of 16-bit or float samples and checks the factor it reports
 * and the samples it rewrites in place. Each test sets a percent before its first packet, because
 * the multipliers are worked out in the Process call that follows. The factor lives on between
 * packets, so the order of packets within a test matters, and a case that needs a fresh factor
 * builds its own stage.
 */
#include "service/media/audio/volume_stage.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

// The byte count covers the whole vector, so samples beyond the last whole frame reach the stage
// too.
void ProcessInt16(VolumeStage* stage, std::vector<int16_t>* samples, int channels = 2) {
  stage->Process(SampleFormat::kInt16, channels, reinterpret_cast<uint8_t*>(samples->data()),
                 samples->size() * 2);
}

// 480 stereo frames of `value`, one sample set to `peak`.
std::vector<int16_t> Packet480(int16_t value, int16_t peak) {
  std::vector<int16_t> samples(960, value);
  samples[0] = peak;
  return samples;
}

TEST(VolumeStageTest, RegainRaisesTheFactorByASmallStepPerQuietPacketUpToTheMaximum) {
  VolumeStage stage(true, true);
  stage.SetVolumePercent(200);  // Normalize maximum 2.0.
  // The headroom is 32767 / 32767 = 1, below the maximum of 2, so it decides the factor.
  std::vector<int16_t> loud = Packet480(100, 32767);
  ProcessInt16(&stage, &loud);
  EXPECT_FLOAT_EQ(stage.normalize_factor(), 1.0f);  // Lowered at once from 10.0.
  // The factor reaches the cap at packet 167 (1 + 0.006 x 167 = 2.002), and the packets after it
  // check that it stays there. The tolerance takes up the rounding of a float that is stored anew
  // after every packet.
  for (int packet = 1; packet <= 200; ++packet) {
    std::vector<int16_t> quiet = Packet480(100, 100);
    ProcessInt16(&stage, &quiet);
    // 480 frames / 48000 x 0.6 per packet.
    EXPECT_NEAR(stage.normalize_factor(), std::min(1.0 + 0.006 * packet, 2.0), 1e-4) << packet;
  }
  EXPECT_FLOAT_EQ(stage.normalize_factor(), 2.0f);
}

TEST(VolumeStageTest, ALoudPacketLowersTheFactorAtOnce) {
  VolumeStage stage(true, true);
  stage.SetVolumePercent(400);
  std::vector<int16_t> first = Packet480(10, 8000);
  ProcessInt16(&stage, &first);
  EXPECT_FLOAT_EQ(stage.normalize_factor(), 4.0f);  // min(32767/8000, 10, 4).
  // The headroom is now about 1.092, under the factor of 4 held from the first packet.
  std::vector<int16_t> loud = Packet480(10, 30000);
  ProcessInt16(&stage, &loud);
  EXPECT_NEAR(stage.normalize_factor(), 32767.0 / 30000, 1e-6);
  // Without regain a quiet packet keeps the factor.
  VolumeStage steady(true, false);
  steady.SetVolumePercent(400);
  // The first packet brings the factor from 10 down to the maximum of 4. The second finds 4 within
  // both the maximum and the headroom of about 4.096.
  for (int packet = 0; packet < 2; ++packet) {
    std::vector<int16_t> quiet = Packet480(10, 8000);
    ProcessInt16(&steady, &quiet);
  }
  EXPECT_FLOAT_EQ(steady.normalize_factor(), 4.0f);
}

TEST(VolumeStageTest, NormalizeAppliesTheFactorAndTheStagesOwnVolume) {
  // With normalize the percent is the maximum; the stage volume stays at its first 200 %, so
  // each sample is doubled and then scaled by the factor.
  VolumeStage stage(true, false);
  stage.SetVolumePercent(300);
  std::vector<int16_t> samples = Packet480(1000, 8000);
  samples[1] = -1000;
  ProcessInt16(&stage, &samples);
  // Factor min(32767 / 8000, 10, 3) = 3: trunc(3 x 2048) = 6144.
  EXPECT_EQ(samples[0], 32767);
  // This is -6000, and 6000 on the next line, both inside 16 bits, while sample 0 comes to 8000 x
  // 2 x 3 = 48000 and saturates.
  EXPECT_EQ(samples[1], -1000 * 2 * 6144 / 2048);
  EXPECT_EQ(samples[2], 1000 * 2 * 6144 / 2048);
}

TEST(VolumeStageTest, NegativeExcursionsDoNotCountAsPeak) {
  VolumeStage stage(true, false);
  stage.SetVolumePercent(400);
  // Counted by magnitude, -30000 would leave a headroom of about 1.09 and the factor could not be
  // 4.
  std::vector<int16_t> samples = Packet480(-30000, 100);
  ProcessInt16(&stage, &samples);
  EXPECT_FLOAT_EQ(stage.normalize_factor(), 4.0f);  // Peak 100: headroom far above 4.
  // -30000 x 2 x 4 = -240000, which saturates.
  EXPECT_EQ(samples[1], -32768);
}

TEST(VolumeStageTest, FloatSamplesAreScaledAndClampedToFullScale) {
  VolumeStage stage(false, false);
  stage.SetVolumePercent(200);
  // These values and their doubles are exact in binary, so the vectors can be compared for
  // equality. 0.75 doubles to 1.5 and is clamped.
  std::vector<float> samples = {0.25f, -0.25f, 0.75f, -0.75f};
  stage.Process(SampleFormat::kFloat32, 2, reinterpret_cast<uint8_t*>(samples.data()),
                samples.size() * 4);
  // Multiplier 512 / 256 = 2.
  EXPECT_EQ(samples, (std::vector<float>{0.5f, -0.5f, 1.0f, -1.0f}));

  VolumeStage normalizing(true, false);
  normalizing.SetVolumePercent(400);
  std::vector<float> quiet = {0.1f, -0.5f};
  normalizing.Process(SampleFormat::kFloat32, 1, reinterpret_cast<uint8_t*>(quiet.data()),
                      quiet.size() * 4);
  EXPECT_FLOAT_EQ(normalizing.normalize_factor(), 4.0f);  // min(1 / 0.1, 10, 4).
  EXPECT_FLOAT_EQ(quiet[0], 0.8f);                        // 2 x 4 x 0.1.
  // -0.5 x 2 x 4 = -4 is clamped; being negative, it had no part in the peak of 0.1.
  EXPECT_FLOAT_EQ(quiet[1], -1.0f);
}

TEST(VolumeStageTest, UnsupportedFormatsAndChannelCountsPassUnchanged) {
  std::vector<uint8_t> bytes(96);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> original = bytes;
  // Neither mode has unity multipliers here (769 from 300 percent, 512 with normalize), so a
  // kernel run over these bytes would show.
  for (bool normalize : {false, true}) {
    VolumeStage stage(normalize, true);
    stage.SetVolumePercent(300);
    stage.Process(SampleFormat::kUnsupported, 2, bytes.data(), bytes.size());
    stage.Process(SampleFormat::kInt16, 0, bytes.data(), bytes.size());
    stage.Process(SampleFormat::kInt16, -3, bytes.data(), bytes.size());
    stage.Process(SampleFormat::kInt16, 9, bytes.data(), bytes.size());
    stage.Process(SampleFormat::kInt16, 2, nullptr, 64);
    stage.Process(SampleFormat::kInt16, 2, bytes.data(), 0);
    EXPECT_EQ(bytes, original);
  }
}

TEST(VolumeStageTest, EveryChannelCountUpToEightGetsItsMultiplier) {
  for (int channels = 1; channels <= kMaxVolumeChannels; ++channels) {
    VolumeStage stage(false, false);
    stage.SetVolumePercent(200);
    std::vector<int16_t> samples(static_cast<size_t>(channels) * 5, 300);
    samples.push_back(300);  // Not a whole frame unless mono.
    // Stereo has 11 samples, 22 bytes, which make 5 frames of 4 bytes and leave the last sample at
    // 300. In mono that sample is a sixth frame and is doubled like the rest.
    ProcessInt16(&stage, &samples, channels);
    for (size_t i = 0; i + 1 < samples.size(); ++i) EXPECT_EQ(samples[i], 600) << channels;
    EXPECT_EQ(samples.back(), channels == 1 ? 600 : 300) << channels;
  }
}

}  // namespace
}  // namespace media
