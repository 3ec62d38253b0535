/*
 * Exercises AudioEncoderImpl and the AacCodec under it against the real codec. The first tests pin
 * the configuration Initialize builds, its refusals and the header it returns. The next ones
 * follow byte counts through packets of awkward sizes, and a codec through its whole life from
 * unconfigured to drained. The last one runs the frames through ffmpeg and sox, so it needs both
 * tools in the path.
 */
#include "service/media/encoder/audio_encoder_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/encoder/test/encoder_test_support.h"

namespace media {
namespace {

AudioEncoderSettings Settings(int32_t rate, int32_t channels, int32_t bits, int32_t kbps) {
  AudioEncoderSettings settings;
  settings.sample_rate = rate;
  settings.channels = channels;
  settings.bits_per_sample = bits;
  settings.bit_rate = kbps;
  return settings;
}

// The libfaac-shaped settings record as Initialize fills it.
TEST(AudioEncoderImplTest, SettingsRecordAsTheEncoderIsConfigured) {
  // Read from a fresh codec, because Initialize leaves this value alone at 81 kbit/s and above;
  // 44100 * 0.45 = 19845.
  const int32_t default_band_width = AacCodec::Open(44100, 2)->GetCurrentConfiguration().band_width;
  EXPECT_EQ(default_band_width, 19845) << "45 % of the rate";
  // A frame is 1024 samples per channel, so the byte counts are 1024 * channels * bits / 8: 4096
  // for 16-bit stereo, 6144 for 24-bit stereo, 2048 for 16-bit mono. The 80 and 81 kbit/s rows sit
  // on either side of the band width limit. The mono row expects the same bit rate as the stereo
  // one, since only kbit/s * 500 goes into it.
  const struct {
    AudioEncoderSettings settings;
    uint32_t bytes_per_frame;
    int32_t input_format, band_width, bit_rate;
  } cases[] = {
      {Settings(44100, 2, 16, 64), 4096, kAacInput16Bit, 0, 32000},
      {Settings(44100, 2, 16, 80), 4096, kAacInput16Bit, 0, 40000},
      {Settings(44100, 2, 16, 81), 4096, kAacInput16Bit, default_band_width, 40500},
      {Settings(44100, 2, 16, 128), 4096, kAacInput16Bit, default_band_width, 64000},
      {Settings(44100, 2, 24, 64), 6144, kAacInput24Bit, 0, 32000},
      {Settings(44100, 2, 32, 64), 8192, kAacInput32Bit, 0, 32000},
      {Settings(44100, 1, 16, 64), 2048, kAacInput16Bit, 0, 32000},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.settings.channels) + " ch " +
                             std::to_string(c.settings.bits_per_sample) + " bit " +
                             std::to_string(c.settings.bit_rate) + " kbit/s";
    AudioEncoderImpl encoder;
    ASSERT_TRUE(encoder.Initialize(c.settings, nullptr)) << name;
    EXPECT_EQ(encoder.input_bytes_per_frame(), c.bytes_per_frame) << name;
    const AacCodecConfiguration& config = encoder.configuration();
    EXPECT_EQ(config.mpeg_version, kAacMpeg4) << name;
    EXPECT_EQ(config.aac_object_type, kAacObjectLowComplexity) << name;
    EXPECT_EQ(config.input_format, c.input_format) << name;
    EXPECT_EQ(config.output_format, kAacOutputRaw) << name;
    EXPECT_EQ(config.use_lfe, 0) << name;
    EXPECT_EQ(config.quant_qual, 100) << name;
    EXPECT_EQ(config.band_width, c.band_width) << name;
    EXPECT_EQ(config.bit_rate, c.bit_rate) << name;
  }
}

// Refusals come at two stages, each with its own event and log text. A bad rate or channel count
// already fails when the codec is opened; a sample width InputFormat doesn't know, or a bit rate
// of zero, gets past that and fails when the configuration is set.
TEST(AudioEncoderImplTest, FormatsItCannotReadOrOpenAreRefused) {
  const struct {
    AudioEncoderSettings settings;
    const char* event;
    const char* text;
  } cases[] = {
      {Settings(44100, 2, 8, 64), "3/11", "faacEncSetConfiguration Error!"},
      {Settings(44100, 2, 20, 64), "3/11", "faacEncSetConfiguration Error!"},
      {Settings(44100, 2, 0, 64), "3/11", "faacEncSetConfiguration Error!"},
      {Settings(44100, 2, 16, 0), "3/11", "faacEncSetConfiguration Error!"},
      {Settings(12345, 2, 16, 64), "3/10", "faacEncOpen Error!"},
      {Settings(44100, 0, 16, 64), "3/10", "faacEncOpen Error!"},
      {Settings(44100, 64, 16, 64), "3/10", "faacEncOpen Error!"},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.settings.sample_rate) + " Hz " +
                             std::to_string(c.settings.channels) + " ch " +
                             std::to_string(c.settings.bits_per_sample) + " bit";
    // Both captures are made anew for each case and before the encoder, so the counts below belong
    // to this case alone.
    test::ScopedReportCalls reports;
    base::ScopedLogCapture log;
    AudioEncoderImpl encoder;
    AudioHeader header;
    EXPECT_FALSE(encoder.Initialize(c.settings, &header)) << name;
    // The header is filled only after the configuration is accepted, so a refusal at either stage
    // leaves it without a config.
    EXPECT_FALSE(header.config) << name;
    EXPECT_EQ(log.Count(c.text), 1u) << name;
    EXPECT_EQ(test::ReportedEvent(reports), c.event) << name;
    // The configuration is stored before the codec judges it, so the rejected input format can
    // still be read back.
    if (c.settings.bits_per_sample == 8) {
      EXPECT_EQ(encoder.configuration().input_format, kAacInputNone);
    }
    // Nothing is encoded by a refused encoder, and the check says why.
    EXPECT_TRUE(encoder.Encode(test::ToBuffer(std::vector<uint8_t>(8192))).empty()) << name;
    EXPECT_EQ(log.Count("Check failed: (max_output_bytes_ > 0) && encoder_. "), 1u) << name;
  }
}

// The config bytes come from the codec itself, and the cases change the rate and the channel count
// one at a time to show that both reach it.
TEST(AudioEncoderImplTest, HeaderIsTheTwoByteAudioSpecificConfig) {
  const struct {
    int32_t rate, channels;
    std::vector<uint8_t> config;
  } cases[] = {{44100, 2, {0x12, 0x10}}, {48000, 2, {0x11, 0x90}}, {44100, 1, {0x12, 0x08}}};
  for (const auto& c : cases) {
    AudioEncoderImpl encoder;
    AudioHeader header;
    ASSERT_TRUE(encoder.Initialize(Settings(c.rate, c.channels, 16, 64), &header));
    ASSERT_TRUE(header.config);
    EXPECT_EQ(std::vector<uint8_t>(header.config->data(),
                                   header.config->data() + header.config->size()),
              c.config)
        << c.rate << " Hz " << c.channels << " ch";
  }
}

// A 16-bit stereo frame takes 4096 bytes here. The slices follow one another through the tone
// without gaps, so each expected count follows from the running total of bytes.
TEST(AudioEncoderImplTest, BytesShortOfAFrameWaitForTheNextPacket) {
  AudioEncoderImpl encoder;
  ASSERT_TRUE(encoder.Initialize(Settings(44100, 2, 16, 64), nullptr));
  const std::vector<uint8_t> tone = test::TonePcm(44100, 2, 16, 1000.0, 44100);
  auto slice = [&](size_t from, size_t size) {
    return Buffer::CopyFrom(tone.data() + from, static_cast<uint32_t>(size));
  };
  EXPECT_TRUE(encoder.Encode(slice(0, 1000)).empty());
  EXPECT_EQ(encoder.pending_bytes(), 1000u);
  // AAC holds its first frame back, so the first whole frame gives nothing yet.
  EXPECT_TRUE(encoder.Encode(slice(1000, 3096)).empty());
  EXPECT_EQ(encoder.pending_bytes(), 0u);
  // Two more whole frames go in and two come out, the first of them being the one held back; the
  // codec stays one frame behind from here on.
  EXPECT_EQ(encoder.Encode(slice(4096, 2 * 4096)).size(), 2u);
  EXPECT_EQ(encoder.pending_bytes(), 0u);
  EXPECT_EQ(encoder.Encode(slice(3 * 4096, 4096 + 17)).size(), 1u);
  EXPECT_EQ(encoder.pending_bytes(), 17u);
  // A null packet yields nothing and leaves the 17 waiting bytes in place.
  EXPECT_TRUE(encoder.Encode(nullptr).empty());
  EXPECT_EQ(encoder.pending_bytes(), 17u);

  // A flood of tiny packets: every frame comes out once, and no more than a frame waits.
  AudioEncoderImpl flooded;
  ASSERT_TRUE(flooded.Initialize(Settings(44100, 2, 16, 64), nullptr));
  size_t frames = 0;
  size_t at = 0;
  // Seven doesn't divide 4096, so packets regularly straddle a frame boundary and the remainder
  // has to carry over.
  for (; at + 7 <= tone.size(); at += 7) {
    frames += flooded.Encode(slice(at, 7)).size();
    ASSERT_LT(flooded.pending_bytes(), 4096u);
  }
  // The tone is 44100 * 4 = 176400 bytes, which 7 divides, so all of it is fed. That makes 43
  // whole frames, of which 42 are out and one is still held by the codec, with 272 bytes pending.
  EXPECT_EQ(frames, at / 4096 - 1);
  EXPECT_EQ(flooded.pending_bytes(), at % 4096);
}

// Walks one codec through its states in order: opened, configured once, encoding, drained. Each
// step depends on the one before, so the calls can't be rearranged.
TEST(AacCodecTest, DrainingGivesTheHeldFramesThenNothing) {
  std::unique_ptr<AacCodec> codec = AacCodec::Open(44100, 1);
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->input_samples(), 1024u);
  EXPECT_EQ(codec->max_output_bytes(), 768u);
  std::vector<uint8_t> output(768);
  const std::vector<uint8_t> tone = test::TonePcm(1024, 1, 16, 500.0, 44100);
  EXPECT_EQ(codec->Encode(tone.data(), 1024, output.data(), 768), -1) << "not configured";
  AacCodecConfiguration config = codec->GetCurrentConfiguration();
  config.bit_rate = 64000;
  ASSERT_TRUE(codec->SetConfiguration(config));
  EXPECT_FALSE(codec->SetConfiguration(config)) << "configured once";
  EXPECT_EQ(codec->Encode(tone.data(), 1000, output.data(), 768), -1) << "not one frame";
  // Five frames in give four out because of the one held back; the two refused calls above don't
  // count as input.
  int produced = 0;
  for (int i = 0; i < 5; ++i)
    produced += codec->Encode(tone.data(), 1024, output.data(), 768) > 0 ? 1 : 0;
  EXPECT_EQ(produced, 4);
  // A two-byte output area is too small for a frame, and the codec reports that as -1 instead of
  // cutting the frame short.
  EXPECT_EQ(codec->Encode(tone.data(), 1024, output.data(), 2), -1) << "no room for a frame";
  int drained = 0;
  while (codec->Encode(nullptr, 0, output.data(), 768) > 0)
    ++drained;
  // Only a lower bound is checked, as the number of frames still held is the codec's own affair.
  EXPECT_GE(drained, 1);
  // Asking again keeps giving 0, the value on which the draining loop in AudioEncoderImpl's
  // destructor stops.
  EXPECT_EQ(codec->Encode(nullptr, 0, output.data(), 768), 0);
  EXPECT_EQ(codec->Encode(tone.data(), 1024, output.data(), 768), -1) << "drained for good";
}

// Our frames behind ADTS, decoded by ffmpeg and measured by sox: the tone that went in.
TEST(AudioEncoderImplTest, FfmpegAndSoxHearTheSourceTone) {
  ASSERT_TRUE(test::ToolInPath("ffmpeg")) << test::MissingToolText("ffmpeg");
  ASSERT_TRUE(test::ToolInPath("sox")) << test::MissingToolText("sox");
  const struct {
    int32_t rate, channels, bits;
  } cases[] = {{44100, 2, 16}, {48000, 1, 24}, {44100, 2, 32}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.rate) + " Hz " + std::to_string(c.channels) +
                             " ch " + std::to_string(c.bits) + " bit";
    AudioEncoderImpl encoder;
    AudioHeader header;
    ASSERT_TRUE(encoder.Initialize(Settings(c.rate, c.channels, c.bits, 64), &header)) << name;
    // For 44100 Hz, 16-bit stereo a packet is 441 * 4 = 1764 bytes against a frame of 4096, so
    // most calls complete no frame and the results have to be gathered over all packets.
    AacFrames frames;
    // Two seconds in packets of 10 ms, as the microphone delivers them.
    const int packet_frames = c.rate / 100;
    for (int packet = 0; packet < 200; ++packet) {
      // The last argument moves the tone's start on by the frames already sent, so the sine
      // continues across packets without jumps that would disturb the measured frequency.
      const AacFrames out = encoder.Encode(test::ToBuffer(test::TonePcm(
          packet_frames, c.channels, c.bits, 1000.0, c.rate, packet * packet_frames)));
      frames.insert(frames.end(), out.begin(), out.end());
    }
    base::ScopedTempDir folder;
    ASSERT_TRUE(folder.CreateUniqueTempDir());
    const std::string aac = folder.GetPath().Append("tone.aac").value();
    const std::string wav = folder.GetPath().Append("tone.wav").value();
    // Raw AAC frames carry neither their length nor the format, so ffmpeg couldn't split a bare
    // file; the ADTS headers supply both, built from the encoder's own config.
    ASSERT_TRUE(test::WriteFile(aac, test::AdtsStream(header.config->data(), frames)));
    int status = -1;
    const std::string errors =
        test::Run("ffmpeg -v error -y -i '" + aac + "' '" + wav + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << errors;
    // With -v error and stderr joined to the output, any decoding complaint shows up here even
    // when ffmpeg exits with 0.
    EXPECT_EQ(errors, "") << name;
    EXPECT_EQ(test::Trimmed(test::Run("sox --i -r '" + wav + "'")), std::to_string(c.rate));
    EXPECT_EQ(test::Trimmed(test::Run("sox --i -c '" + wav + "'")), std::to_string(c.channels));
    // sox's rough frequency counts zero crossings of one channel at a time.
    for (int channel = 1; channel <= c.channels; ++channel) {
      // The channels are measured separately, so a silent or swapped-in wrong channel can't hide
      // behind a good one; 1 % is allowed for the rough estimate.
      EXPECT_NEAR(test::SoxStat(wav, "remix " + std::to_string(channel), "Rough   frequency"),
                  1000.0, 10.0)
          << name << " channel " << channel;
    }
  }
}

}  // namespace
}  // namespace media
