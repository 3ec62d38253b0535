/*
 * Pins down the processor's volume arithmetic, its in-place work on microphone packets and its
 * conversion of loopback packets. Each case builds its own processor, sets gains or a loopback
 * format, sends packets through and compares samples, sizes or levels. The volume tests mostly use
 * a profile gain of 2.0, because at 1.0 the mix gain has no effect; the loopback tests use 1.0, as
 * that path applies no volume.
 */
#include "service/media/audio/audio_processor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/audio/test/audio_packets.h"

namespace media {
namespace {

using test::AudioFormat;
using test::Bytes;
using test::Packet;
using test::PacketOfBytes;
using test::Samples;

MediaParams Params(float profile_gain, int normalize = 0, int regain = 0) {
  MediaParams params;
  params.audio_process.gain = profile_gain;
  params.audio_process.normalize = normalize;
  params.audio_process.normalize_regain_volume = regain;
  return params;
}

// The sign is dropped before the range is applied, so -2.0 is used as 2.0 and not raised to 1.0; 0
// and 0.5 end at the lower edge and 7.0 at the upper.
TEST(AudioProcessorTest, ProfileGainIsMadePositiveAndHeldToOneToFour) {
  const struct {
    float configured;
    float used;
  } kCases[] = {{0.5f, 1.0f}, {-2.0f, 2.0f}, {7.0f, 4.0f}, {1.0f, 1.0f}, {3.5f, 3.5f}, {0, 1.0f}};
  for (const auto& c : kCases) {
    AudioProcessor processor(Params(c.configured), AudioFormat(2, 48000));
    EXPECT_EQ(processor.profile_gain(), c.used) << c.configured;
  }
}

// Each row can be worked by hand: profile gain 4.0 with mix gain 1.0 gives 3.0 x 0.5 x 200 + 100 =
// 400, and 2.0 with 1.0 gives 200, which a gain of 0.5 brings back to 100. With a profile gain of
// 1.0 only the gain counts, so 1.5 gives 150.
TEST(AudioProcessorTest, VolumePercentFollowsProfileGainMixGainAndGain) {
  const struct {
    float profile_gain;
    double mix_gain;
    double gain;
    int32_t percent;
  } kCases[] = {
      {2.0f, 1.0, 1.0, 200},   {2.0f, 0.25, 1.0, 50},  {2.0f, 0.5, 1.0, 100},
      {2.0f, 0.75, 1.0, 150},  {4.0f, 1.0, 1.0, 400},  {2.0f, 0.0, 1.0, 0},
      {1.0f, 0.1, 1.0, 100},   {1.0f, 1.0, 1.0, 100},  {1.0f, 0.5, 1.5, 150},
      {2.0f, 1.0, 0.5, 100},
      // The page's values are not range-checked: the percent saturates instead of overflowing.
      {2.0f, 1.0, 1e12, std::numeric_limits<int32_t>::max()},
      {2.0f, 1.0, -1e12, std::numeric_limits<int32_t>::min()},
      {2.0f, -1e12, 1.0, std::numeric_limits<int32_t>::min()},
      {2.0f, 1.0, std::nan(""), 0},
  };
  for (const auto& c : kCases) {
    AudioProcessor processor(Params(c.profile_gain), AudioFormat(2, 48000));
    base::ScopedLogCapture log;
    processor.SetMixGain(c.mix_gain);
    // SetGain comes last because the check below reads the last log line, and SetMixGain writes a
    // differently worded one.
    processor.SetGain(c.gain);
    EXPECT_EQ(processor.volume_percent(), c.percent)
        << c.profile_gain << " " << c.mix_gain << " " << c.gain;
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().text,
              "set gain=" + testing::PrintToString(c.gain) + " vol_gain_=" +
                  std::to_string(c.percent));
  }
}

TEST(AudioProcessorTest, LogsItsNormalizeSettings) {
  // The capture has to exist before the processor, since the line is written by the constructor.
  base::ScopedLogCapture log;
  AudioProcessor processor(Params(1.0f, 1, 0), AudioFormat(2, 48000));
  EXPECT_EQ(log.Count("set gain normalize=1 regainvolume=0"), 1u);
}

// A processor at `percent` without normalize: profile gain 2.0 and a mix gain that maps to
// the percent, or the gain multiplier beyond 200.
AudioProcessor* AtPercent(AudioProcessor* processor, double mix_gain, double gain = 1.0) {
  // Each setter recomputes the percent from both values, so their order does not matter. At
  // profile gain 2.0, mix gains of 0.25, 0.5 and 1.0 give 50, 100 and 200 %.
  processor->SetMixGain(mix_gain);
  processor->SetGain(gain);
  return processor;
}

TEST(AudioProcessorTest, TwoHundredPercentDoublesAndSaturates) {
  AudioProcessor processor(Params(2.0f), AudioFormat(2, 48000));
  AtPercent(&processor, 1.0);
  const AudioCaptureData in = Packet({20000, -1000, -20000, 0, 16383, -16384});
  const AudioCaptureData out = processor.ProcessMicrophone(in);
  EXPECT_EQ(out.data.get(), in.data.get());  // In place.
  // 20000 doubles to 40000 and is held to 32767. 16383 and -16384 are the last values that double
  // without being held, to 32766 and -32768.
  EXPECT_EQ(Samples(out.data), (std::vector<int16_t>{32767, -2000, -32768, 0, 32766, -32768}));
}

TEST(AudioProcessorTest, HalfVolumeHalvesAndFullVolumeLeavesTheBytes) {
  AudioProcessor half(Params(2.0f), AudioFormat(1, 48000));
  AtPercent(&half, 0.25);  // 50 %: multiplier 128.
  // Halves are cut toward zero: -1001 becomes -500, where an arithmetic shift would give -501, and
  // 3 becomes 1.
  EXPECT_EQ(Samples(half.ProcessMicrophone(Packet({1000, -1001, 3})).data),
            (std::vector<int16_t>{500, -500, 1}));

  AudioProcessor full(Params(2.0f), AudioFormat(1, 48000));
  AtPercent(&full, 0.5);  // 100 %: the stage does not run.
  // Both ends of the sample range are included, so that even a slight change by the stage would
  // show.
  const std::vector<int16_t> samples = {32767, -32768, 12345};
  EXPECT_EQ(Samples(full.ProcessMicrophone(Packet(samples)).data), samples);
}

TEST(AudioProcessorTest, GainsOfAnySizeSaturateInsteadOfWrapping) {
  // 200 x 1e6 still fits the percent's int32, while 200 x 1e9 and 200 x 1e15 are held to its
  // maximum. In all three cases a sample of 1 reaches full scale and 0 stays 0.
  for (double gain : {1e6, 1e9, 1e15}) {
    AudioProcessor processor(Params(2.0f), AudioFormat(2, 48000));
    AtPercent(&processor, 1.0, gain);
    EXPECT_EQ(Samples(processor.ProcessMicrophone(Packet({1, -1, 0, 300})).data),
              (std::vector<int16_t>{32767, -32768, 0, 32767}))
        << gain;
  }
  AudioProcessor negative(Params(2.0f), AudioFormat(1, 48000));
  AtPercent(&negative, 1.0, -1.0);  // -200 %: the sign turns, in range.
  EXPECT_EQ(Samples(negative.ProcessMicrophone(Packet({1000, -1000})).data),
            (std::vector<int16_t>{-2000, 2000}));
}

TEST(AudioProcessorTest, SampleWidthsOtherThanSixteenBitsPassUnchanged) {
  std::vector<uint8_t> bytes(480);
  // 37 is odd, so the first 256 bytes take every byte value once; a change to any value would be
  // noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (int bits : {8, 24, 32}) {
    AudioProcessor processor(Params(2.0f), AudioFormat(2, 48000, bits));
    AtPercent(&processor, 1.0);
    EXPECT_EQ(Bytes(processor.ProcessMicrophone(PacketOfBytes(bytes)).data), bytes) << bits;
  }
}

TEST(AudioProcessorTest, ChannelCountsBeyondEightPassUnchanged) {
  // Nine channels of 16-bit samples: the width is supported, so only the channel count can be what
  // keeps the samples at 1000 despite 200 %.
  AudioProcessor processor(Params(2.0f), AudioFormat(9, 48000));
  AtPercent(&processor, 1.0);
  std::vector<int16_t> samples(9 * 10, 1000);
  EXPECT_EQ(Samples(processor.ProcessMicrophone(Packet(samples)).data), samples);
}

TEST(AudioProcessorTest, PacketsThatAreNotWholeFramesAreProcessedUpToTheLastWholeFrame) {
  AudioProcessor processor(Params(2.0f), AudioFormat(2, 48000));
  AtPercent(&processor, 1.0);
  // Five samples and a stray byte: two whole stereo frames.
  std::vector<uint8_t> bytes = {0x10, 0, 0x10, 0, 0x10, 0, 0x10, 0, 0x10, 0, 0x7F};
  // A stereo frame takes four bytes, so 11 bytes hold two frames. Their four samples go from 0x10
  // to 0x20; the fifth sample and the byte 0x7F stay as they were.
  const std::vector<uint8_t> out = Bytes(processor.ProcessMicrophone(PacketOfBytes(bytes)).data);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x10, 0, 0x7F}));
  // Nothing at all, and a record without a buffer.
  EXPECT_EQ(processor.ProcessMicrophone(PacketOfBytes({})).level, 0.0);
  // A default record has no buffer, so the processor returns before it touches any samples.
  EXPECT_EQ(processor.ProcessMicrophone(AudioCaptureData{}).level, 0.0);
}

TEST(AudioProcessorTest, NormalizeRaisesSlowlyAndProcessesEveryPacket) {
  // Normalize with regain at 200 %: the factor is held to 2.0, the stage's own multiplier
  // stays at its first 200 %.
  AudioProcessor processor(Params(2.0f, 1, 1), AudioFormat(2, 48000));
  // Must come before the first packet, which hands the 200 % to the volume stage.
  AtPercent(&processor, 1.0);
  std::vector<int16_t> loud(960, 100);
  // One full-scale sample is enough to leave the normaliser no headroom for the whole packet.
  loud[0] = 32767;
  processor.ProcessMicrophone(Packet(loud));  // Factor 1.0: the packet is at full scale.
  std::vector<int16_t> quiet(960, 100);
  std::vector<int16_t> out;
  for (int packet = 1; packet <= 10; ++packet) out = Samples(processor.ProcessMicrophone(Packet(quiet)).data);
  // Factor 1.06 after ten quiet packets: 100 x 2 x trunc(1.06 x 2048) / 2048.
  EXPECT_EQ(out[0], 100 * 2 * static_cast<int>(1.06f * 2048) / 2048);
}

TEST(AudioProcessorTest, TheLevelIsMeasuredOnTheProcessedPacket) {
  AudioProcessor processor(Params(2.0f), AudioFormat(1, 48000));
  AtPercent(&processor, 1.0);
  const AudioCaptureData out = processor.ProcessMicrophone(Packet({1000, 0, 0, 0}));
  // The sample counts as 2000, its value after doubling, for a level of about 0.488; measuring the
  // packet as it came in would have used 1000.
  EXPECT_DOUBLE_EQ(out.level, 8 * 2000 / 32767.0);
  EXPECT_EQ(processor.ProcessMicrophone(Packet({0, 0, 0, 0})).level, 0.0);
}

class AudioProcessorLoopbackTest : public testing::Test {
 protected:
  // Packets of `frames` frames of a ramp.
  static AudioCaptureData Ramp(int frames, int channels) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    // The remainder keeps the ramp inside the 16-bit range at any length; 480 stereo frames run
    // from 0 to 959.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2000);
    // The timestamp 777 lets the tests see that the rest of the record survives the conversion.
    return Packet(samples, 777);
  }
};

TEST_F(AudioProcessorLoopbackTest, TheMicrophoneFormatPassesTheBufferUnchanged) {
  AudioProcessor processor(Params(1.0f), AudioFormat(2, 48000));
  processor.SetLoopbackFormat(AudioFormat(2, 48000));
  const AudioCaptureData in = Ramp(480, 2);
  const AudioCaptureData out = processor.ProcessLoopback(in);
  // The same pointer, not just equal samples: matching formats cost no copy.
  EXPECT_EQ(out.data.get(), in.data.get());
  EXPECT_EQ(out.timestamp, 777);
  EXPECT_EQ(out.level, 0.0);
}

TEST_F(AudioProcessorLoopbackTest, FortyEightKilohertzStereoBecomesTheMicrophonesFormat) {
  AudioProcessor processor(Params(1.0f), AudioFormat(1, 44100));
  processor.SetLoopbackFormat(AudioFormat(2, 48000));
  int64_t frames = 0;
  for (int packet = 0; packet < 100; ++packet) {
    const AudioCaptureData out = processor.ProcessLoopback(Ramp(480, 2));
    // 480 frames x 44100 / 48000 = 441 frames, each one mono sample of two bytes.
    ASSERT_EQ(out.data->size(), 441u * 2) << packet;
    EXPECT_EQ(out.timestamp, 777);
    frames += out.data->size() / 2;
  }
  // A hundred packets of 10 ms make one second, so the total must be exactly the output rate. An
  // error carried from packet to packet would show here.
  EXPECT_EQ(frames, 44100);
}

TEST_F(AudioProcessorLoopbackTest, ANewLoopbackFormatRebuildsTheResampler) {
  AudioProcessor processor(Params(1.0f), AudioFormat(2, 48000));
  processor.SetLoopbackFormat(AudioFormat(2, 44100));
  // Makes the processor set up its resampler for 44100 Hz, so the next format is a real change and
  // not the initial state.
  processor.ProcessLoopback(Ramp(441, 2));
  const AudioCaptureData same = Ramp(480, 2);
  processor.SetLoopbackFormat(AudioFormat(2, 48000));
  // Back at the microphone's format the buffer passes through again, although a resampler was in
  // use just before.
  EXPECT_EQ(processor.ProcessLoopback(same).data.get(), same.data.get());
  processor.SetLoopbackFormat(AudioFormat(1, 24000));
  // A fresh resampler: its first packet starts at the first sample (two frames short at
  // twice the rate), every later one gives the packet's full share.
  EXPECT_EQ(processor.ProcessLoopback(Ramp(240, 1)).data->size(), 478u * 4);
  // 240 mono frames at 24000 Hz become 480 stereo frames of four bytes, 1920 bytes in all; the
  // first packet gave 1912.
  EXPECT_EQ(processor.ProcessLoopback(Ramp(240, 1)).data->size(), 480u * 4);
}

TEST_F(AudioProcessorLoopbackTest, FormatsTheResamplerCannotTakeGiveEmptyBuffers) {
  // The rows end at different checks. A loopback without channels or rate is turned away at once,
  // while six loopback channels, three microphone channels or a microphone without rate get as far
  // as the resampler's setup.
  const struct {
    const char* name;
    AudioParameters microphone;
    AudioParameters loopback;
  } kCases[] = {
      {"loopback_of_six_channels", AudioFormat(2, 48000), AudioFormat(6, 48000)},
      {"microphone_of_three_channels", AudioFormat(3, 44100), AudioFormat(2, 48000)},
      {"loopback_never_reported", AudioFormat(2, 48000), AudioParameters()},
      {"loopback_without_rate", AudioFormat(2, 48000), AudioFormat(2, 0)},
      {"loopback_without_channels", AudioFormat(1, 44100), AudioFormat(0, 48000)},
      {"microphone_without_rate", AudioFormat(2, 0), AudioFormat(2, 48000)},
  };
  for (const auto& c : kCases) {
    AudioProcessor processor(Params(1.0f), c.microphone);
    processor.SetLoopbackFormat(c.loopback);
    const AudioCaptureData out = processor.ProcessLoopback(Ramp(480, 2));
    // A refused format still gives a buffer of size 0 and not a null one, so the size can be read
    // on the next line.
    ASSERT_TRUE(out.data) << c.name;
    EXPECT_EQ(out.data->size(), 0u) << c.name;
    EXPECT_EQ(out.timestamp, 777) << c.name;
  }
}

TEST_F(AudioProcessorLoopbackTest, HostilePacketSizesAreConvertedWithinTheirBytes) {
  AudioProcessor processor(Params(1.0f), AudioFormat(1, 44100));
  processor.SetLoopbackFormat(AudioFormat(2, 48000));
  // A stray byte, a frame and a half, nothing, and one packet of ten seconds.
  for (size_t bytes : {size_t{1}, size_t{6}, size_t{0}, size_t{48000 * 4 * 10}}) {
    const AudioCaptureData out = processor.ProcessLoopback(PacketOfBytes(std::vector<uint8_t>(bytes, 0x40)));
    ASSERT_TRUE(out.data);
    // The bound counts whole input frames only and adds one output sample of slack. Six bytes are
    // one frame: 1 x 2 x 441 / 480 is 1 in integers, so at most 3 bytes. Ten seconds allow 882000
    // + 2.
    EXPECT_LE(out.data->size(), bytes / 4 * 2 * 441 / 480 + 2) << bytes;
  }
  // A record without a buffer comes back with an empty one, even while the resampler is in use.
  EXPECT_EQ(processor.ProcessLoopback(AudioCaptureData{}).data->size(), 0u);
}

}  // namespace
}  // namespace media
