// The player's AAC decoder on the two forms the engine's RTP carries: AAC LC in two channels
// (made by ffmpeg) and the service's engine-road form, mono AAC LC at half rate (made by this
// library's own encoder). sox judges the decoded tone.
#include "platform/cindral/audio_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/cindral/aac_encoder.h"
#include "platform/cindral/aac_frame_form.h"
#include "platform/cindral/wav_audio_sink.h"
#include "testing/media_tools/elementary_stream.h"
#include "testing/media_tools/outside_tool.h"

namespace cindral {
namespace {

using sorvetil::media_tools::ReadFileBytes;

// Packs fields of the given widths, most significant bit first, zero-padded to whole bytes.
std::vector<uint8_t> Bits(const std::vector<std::pair<unsigned, unsigned>>& fields) {
  // A new byte starts whenever position reaches a multiple of 8, so fields may straddle bytes. For
  // example {3, 1}, {8, 0x10} gives the bits 001 00010000, which pack to 0x22 0x00 with five zero
  // bits of padding.
  std::vector<uint8_t> bytes;
  size_t position = 0;
  for (const auto& [width, value] : fields) {
    for (unsigned i = 0; i < width; ++i, ++position) {
      if (position % 8 == 0)
        bytes.push_back(0);
      if ((value >> (width - 1 - i)) & 1u)
        bytes.back() |= static_cast<uint8_t>(0x80u >> (position % 8));
    }
  }
  return bytes;
}

// The three-bit ids that open the syntax elements of a raw AAC frame.
constexpr unsigned kSce = 0, kCpe = 1, kDse = 4, kFil = 6, kEnd = 7;

TEST(AacFrameFormTest, TheFirstElementThatIsNotFillTellsTheForm) {
  struct Case {
    std::vector<uint8_t> bytes;
    AacFrameForm form;
  };
  // A fill element is its id, a four-bit count and that many bytes. In the fifth case the count 2
  // covers the 16 one-bits, so the channel pair behind them decides the form.
  const Case cases[] = {
      {{}, AacFrameForm::kUnknown},
      {{0xFF, 0xF1, 0x50, 0x80}, AacFrameForm::kAdts},
      {Bits({{3, kSce}, {8, 0x4c}}), AacFrameForm::kSingleChannel},
      {Bits({{3, kCpe}, {8, 0x10}}), AacFrameForm::kChannelPair},
      {Bits({{3, kFil}, {4, 2}, {16, 0xffff}, {3, kCpe}}), AacFrameForm::kChannelPair},
      // The escaped count: 15 + 1 - 1 bytes.
      {Bits({{3, kFil}, {4, 15}, {8, 1}, {32, ~0u}, {32, ~0u}, {32, ~0u}, {24, ~0u}, {3, kSce}}),
       AacFrameForm::kSingleChannel},
      {Bits({{3, kFil}, {4, 0}, {3, kFil}, {4, 1}, {8, 0}, {3, kSce}}),
       AacFrameForm::kSingleChannel},
      // Fill whose bytes, or whose escape, run past the frame.
      {Bits({{3, kFil}, {4, 4}, {8, 0}}), AacFrameForm::kUnknown},
      {Bits({{3, kFil}, {4, 15}}), AacFrameForm::kUnknown},
      {Bits({{3, kEnd}}), AacFrameForm::kOther},
      {Bits({{3, kDse}}), AacFrameForm::kOther},
  };
  for (const Case& c : cases) {
    // The data pointer of an empty vector is unspecified, so the empty case passes null
    // explicitly, with size 0.
    EXPECT_EQ(SniffAacFrameForm(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()),
              c.form)
        << testing::PrintToString(c.bytes);
  }
  // A megabyte of empty fill elements and nothing else.
  std::vector<std::pair<unsigned, unsigned>> fills(1 << 20, {7, kFil << 4});
  // Each element is the seven bits 110 0000: the fill id and a count of 0. 2^20 of them pack into
  // 917,504 bytes, and withholding the last byte makes the data end one bit short of an element's
  // end. A scan that recursed per element would go about a million calls deep here.
  const std::vector<uint8_t> fill = Bits(fills);
  EXPECT_EQ(SniffAacFrameForm(fill.data(), fill.size() - 1), AacFrameForm::kUnknown);
}

// The rate and channel count are those of the last decoded frame, and stay 0 when nothing was
// decoded.
struct Decoded {
  int sample_rate = 0;
  int channels = 0;
  std::vector<float> first_channel;
};

Decoded DecodeAll(const std::vector<std::vector<uint8_t>>& frames) {
  Decoded decoded;
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Create();
  EXPECT_TRUE(decoder);
  // ASSERT_TRUE works only in functions returning void, so the failure is recorded above and the
  // empty result returned here.
  if (!decoder)
    return decoded;
  for (const auto& frame : frames) {
    std::vector<PcmFrame> pcm;
    // The result is ignored: a frame that yields no sound just adds nothing, and the callers judge
    // the total. One decoder takes all frames in order because AAC frames overlap with their
    // neighbours.
    decoder->Decode(frame.data(), frame.size(), &pcm);
    for (const PcmFrame& one : pcm) {
      decoded.sample_rate = one.sample_rate;
      decoded.channels = one.channels;
      for (size_t i = 0; i < one.frame_count(); ++i)
        decoded.first_channel.push_back(one.samples[i * one.channels]);
    }
  }
  return decoded;
}

// sox's "Rough frequency" of the decoded first channel, the first 0.2 s left out.
int RoughFrequency(const Decoded& decoded) {
  // The process id keeps test processes running side by side from sharing a file.
  const std::string wav = ::testing::TempDir() + "decoded_" + std::to_string(getpid()) + ".wav";
  {
    // The inner block destroys the writer before sox opens the file.
    std::vector<int16_t> samples;
    // At 48 kHz this skips 9600 samples, which keeps the codec's start-up out of the estimate.
    // Scaling by 32000 instead of 32767 leaves room for decoded peaks up to about 1.02 before the
    // 16-bit cast would overflow.
    for (size_t i = static_cast<size_t>(decoded.sample_rate / 5); i < decoded.first_channel.size();
         ++i)
      samples.push_back(static_cast<int16_t>(std::lround(decoded.first_channel[i] * 32000)));
    WavAudioSink writer(wav);
    EXPECT_TRUE(writer.Open(decoded.sample_rate, 1));
    writer.Write(samples.data(), samples.size());
  }
  int status = -1;
  // sox prints its statistics to stderr, so the command redirects them into the captured output.
  const std::string stat =
      sorvetil::media_tools::RunCapture("sox '" + wav + "' -n stat 2>&1", &status);
  std::remove(wav.c_str());
  EXPECT_EQ(status, 0) << stat;
  const size_t at = stat.find("Rough   frequency:");
  if (at == std::string::npos)
    return -1;
  // The label is 18 characters long, and stoi skips the spaces before the number. The -1 returned
  // above for a missing label fails the callers' tolerance of 10 Hz.
  return std::stoi(stat.substr(at + 18));
}

TEST(AudioDecoderTest, TheServicesSingleChannelFormPlaysAtFortyEightKilohertz) {
  AudioCodecConfig config;
  config.sample_rate = 48000;
  config.channels = 2;
  config.bit_rate_bps = 24000;
  config.frame_size = kAudioFrameSize;
  std::unique_ptr<AacEncoder> encoder = AacEncoder::Create(config);
  ASSERT_TRUE(encoder);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int16_t> input(kAudioFrameSize * 2);
  std::vector<uint8_t> output(8192);
  for (int call = 0; call < 40; ++call) {  // 1.7 s.
    for (int i = 0; i < kAudioFrameSize; ++i) {
      // Time runs on across calls, so the sine has no phase jump at frame borders that would
      // disturb the frequency estimate.
      const double t = static_cast<double>(call * kAudioFrameSize + i) / 48000.0;
      input[2 * i] = input[2 * i + 1] =
          static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * t)));
    }
    int frame_type = 0;
    // Sizes are passed in bytes, two for each 16-bit sample.
    const int bytes = encoder->Encode(input.data(), static_cast<int>(input.size() * 2),
                                      output.data(), static_cast<int>(output.size()), &frame_type);
    // A call that returns no bytes adds no frame, which is why fewer than 40 frames are accepted
    // below.
    if (bytes > 0)
      frames.emplace_back(output.begin(), output.begin() + bytes);
  }
  ASSERT_GT(frames.size(), 30u);
  EXPECT_EQ(SniffAacFrameForm(frames[5].data(), frames[5].size()), AacFrameForm::kSingleChannel);
  const Decoded decoded = DecodeAll(frames);
  // The coded core is mono at 24 kHz, so 48000 and two channels show that SBR and parametric
  // stereo were applied. Sound labelled with twice or half its true rate would put the tone near
  // 2000 or 500 Hz.
  EXPECT_EQ(decoded.sample_rate, 48000);
  EXPECT_EQ(decoded.channels, 2);
  // More than one second must remain, so that RoughFrequency still has 0.8 s after its skip.
  ASSERT_GT(decoded.first_channel.size(), 48000u);
  EXPECT_NEAR(RoughFrequency(decoded), 1000, 10);
}

TEST(AudioDecoderTest, TwoChannelAacLcStillPlaysAsAnnounced) {
  const std::string aac = ::testing::TempDir() + "pair_" + std::to_string(getpid()) + ".aac";
  int status = -1;
  sorvetil::media_tools::RunCapture(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 "
      "-t 1.5 -ac 2 -c:a aac -b:a 128k -f adts '" + aac + "'",
      &status);
  ASSERT_EQ(status, 0) << "ffmpeg is needed";
  const auto frames = sorvetil::media_tools::AdtsPayloads(ReadFileBytes(aac));
  std::remove(aac.c_str());
  // AAC LC carries 1024 samples a frame, so 1.5 s at 48 kHz makes about 70 frames.
  ASSERT_GT(frames.size(), 60u);
  // The frames must have lost their ADTS headers by now, or the form would be kAdts.
  EXPECT_EQ(SniffAacFrameForm(frames[3].data(), frames[3].size()), AacFrameForm::kChannelPair);
  const Decoded decoded = DecodeAll(frames);
  EXPECT_EQ(decoded.sample_rate, 48000);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_NEAR(RoughFrequency(decoded), 1000, 10);
}

}  // namespace
}  // namespace cindral
