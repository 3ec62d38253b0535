/*
 * Tests the library-backed encoder in two ways. With the default library it checks the fixed
 * headers, the splitting into 8192-byte frames, the refusals, and the sound itself after decoding
 * by ffmpeg and measuring by sox. With a scripted fake library it forces return values that a
 * working codec wouldn't give, and counts the codecs left alive.
 */
#include "service/media/encoder/audio_encoder_webrtc_aac_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/encoder/test/fake_cindral_control.h"

namespace media {
namespace {

AudioEncoderSettings AacSettings(int32_t rate, int32_t channels, int32_t bits = 16) {
  AudioEncoderSettings settings;
  settings.sample_rate = rate;
  settings.channels = channels;
  settings.bits_per_sample = bits;
  settings.bit_rate = 64;
  return settings;
}

std::vector<uint8_t> Bytes(const scoped_refptr<Buffer>& buffer) {
  return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
}

// The 32000 Hz case shows the fallback: a rate other than 48000 is given the 44100 config, and
// Initialize still succeeds.
TEST(AudioEncoderWebrtcAACImplTest, FixedHeaderAndWholeFramesOfTheLibrary) {
  const struct {
    int32_t rate;
    std::vector<uint8_t> config;
  } cases[] = {{44100, {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}},
               {48000, {0x13, 0x08, 0x56, 0xE5, 0x9D, 0x48, 0x80}},
               {32000, {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}}};
  for (const auto& c : cases) {
    AudioEncoderWebrtcAACImpl encoder;
    AudioHeader header;
    ASSERT_TRUE(encoder.Initialize(AacSettings(c.rate, 2), &header)) << c.rate;
    ASSERT_TRUE(header.config);
    EXPECT_EQ(Bytes(header.config), c.config) << c.rate;
    // 2048 sample frames * 2 channels * 2 bytes, the same at each rate.
    EXPECT_EQ(encoder.input_bytes_per_frame(), 8192);
  }

  AudioEncoderWebrtcAACImpl encoder;
  ASSERT_TRUE(encoder.Initialize(AacSettings(44100, 2), nullptr));
  const std::vector<uint8_t> tone = test::TonePcm(44100, 2, 16, 1000.0, 44100);
  auto slice = [&](size_t from, size_t size) {
    return Buffer::CopyFrom(tone.data() + from, static_cast<uint32_t>(size));
  };
  EXPECT_TRUE(encoder.EncodeFrame(slice(0, 4410), 0).empty()) << "a 10 ms packet is no frame";
  EXPECT_EQ(encoder.pending_bytes(), 4410u);
  // Every whole frame gives exactly one AAC frame, at once.
  const AacFrames frames = encoder.EncodeFrame(slice(4410, 3 * 8192 + 100 - 4410), 10);
  ASSERT_EQ(frames.size(), 3u);
  for (const scoped_refptr<Buffer>& frame : frames)
    EXPECT_GT(frame->size(), 0u);
  EXPECT_EQ(encoder.pending_bytes(), 100u);
  // A null packet completes nothing and doesn't disturb the waiting bytes.
  EXPECT_TRUE(encoder.EncodeFrame(nullptr, 20).empty());
  EXPECT_EQ(encoder.pending_bytes(), 100u);
  EXPECT_TRUE(encoder.Encode(slice(0, 8192)).empty()) << "the RTP road's encoder takes frames";
  encoder.SetSsrc(2);
  EXPECT_EQ(encoder.ssrc(), 2u);
}

// The engine's frames behind the fixed 7-byte config in an FLV file, as a player receives
// them: ffmpeg decodes them to 44.1 or 48 kHz stereo and sox hears the source tone in both
// channels alike.
TEST(AudioEncoderWebrtcAACImplTest, FfmpegAndSoxHearTheSourceToneBehindTheFixedConfig) {
  ASSERT_TRUE(test::ToolInPath("ffmpeg")) << test::MissingToolText("ffmpeg");
  ASSERT_TRUE(test::ToolInPath("sox")) << test::MissingToolText("sox");
  for (int32_t rate : {44100, 48000}) {
    AudioEncoderWebrtcAACImpl encoder;
    AudioHeader header;
    ASSERT_TRUE(encoder.Initialize(AacSettings(rate, 2), &header));
    AacFrames frames;
    const int packet_frames = rate / 100;
    // Three seconds in 10 ms packets. A packet is far shorter than the 2048 sample frames of one
    // library call, so most calls return nothing.
    for (int packet = 0; packet < 300; ++packet) {
      const AacFrames out = encoder.EncodeFrame(
          test::ToBuffer(test::TonePcm(packet_frames, 2, 16, 1000.0, rate, packet * packet_frames)),
          packet * 10);
      frames.insert(frames.end(), out.begin(), out.end());
    }
    // Multiplied before dividing, so only the final partial frame is lost: 132300 / 2048 gives 64
    // frames at 44100 Hz, and 144000 / 2048 gives 70 at 48000 Hz.
    ASSERT_EQ(frames.size(), 300u * packet_frames / 2048);
    base::ScopedTempDir folder;
    ASSERT_TRUE(folder.CreateUniqueTempDir());
    const std::string flv = folder.GetPath().Append("engine.flv").value();
    const std::string wav = folder.GetPath().Append("engine.wav").value();
    // The last argument is one frame's duration in milliseconds, about 46.4 at 44100 Hz and 42.7
    // at 48000 Hz; it is kept as a double so that rounding doesn't add up over the frames.
    ASSERT_TRUE(test::WriteFile(flv, test::FlvAudio(header.config, frames, 2048 * 1000.0 / rate)));
    int status = -1;
    const std::string errors =
        test::Run("ffmpeg -v error -y -i '" + flv + "' '" + wav + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(test::Trimmed(test::Run("sox --i -r '" + wav + "'")), std::to_string(rate));
    EXPECT_EQ(test::Trimmed(test::Run("sox --i -c '" + wav + "'")), "2");
    for (const char* channel : {"remix 1", "remix 2"}) {
      EXPECT_NEAR(test::SoxStat(wav, channel, "Rough   frequency"), 1000.0, 10.0)
          << rate << " " << channel;
    }
    // The level check rules out near silence, which would also make the two channels look alike in
    // the next comparison.
    const double level = test::SoxStat(wav, "remix 1", "RMS     amplitude");
    EXPECT_GT(level, 0.1) << rate;
    // This remix adds the second channel inverted to the first, leaving only their difference;
    // under a thousandth of the level means both carry the same signal.
    EXPECT_LT(test::SoxStat(wav, "remix 1v1,2v-1", "RMS     amplitude"), level / 1000) << rate;
  }
}

// A count from the library that the output area cannot hold leaves an empty entry for its
// frame; the frames around it are kept.
TEST(AudioEncoderWebrtcAACImplTest, ImpossibleCountsGiveEmptyFrames) {
  test::FakeCindralControl fake(FAKE_CINDRAL_PATH);
  ASSERT_TRUE(fake.loaded());
  {
    // The encoder lives in its own block so that its destructor runs before the last check, which
    // expects the fake's count of live objects to fall from one to zero.
    AudioEncoderWebrtcAACImpl encoder{base::FilePath(FAKE_CINDRAL_PATH)};
    ASSERT_TRUE(encoder.Initialize(AacSettings(44100, 2), nullptr));
    EXPECT_NE(fake.CodecParams().find("\"in_sample_rate\":\"44100\""), std::string::npos);
    // Covers a negative count, zero and one byte more than the area holds, then ends with a good
    // count of 9 to show that the encoder still works after the bad ones.
    for (int result : {-1, 0, AudioEncoderWebrtcAACImpl::kOutputCapacity + 1, 9}) {
      fake.Script(result, CDRTC_FRAME_AUDIO);
      const AacFrames frames = encoder.EncodeFrame(test::ToBuffer(std::vector<uint8_t>(8192)), 0);
      ASSERT_EQ(frames.size(), 1u) << result;
      EXPECT_EQ(frames[0]->size(), result == 9 ? 9u : 0u) << result;
      EXPECT_EQ(fake.LastInputSize(), 8192);
      EXPECT_EQ(fake.LastCapacity(), AudioEncoderWebrtcAACImpl::kOutputCapacity);
    }
    EXPECT_EQ(fake.ObjectsAlive(), 1);
  }
  EXPECT_EQ(fake.ObjectsAlive(), 0);
}

// The settings fail by two routes to the same event and log line. Zero channels and -16 bits give
// no positive frame size, so the library isn't asked at all; 9 channels (2048 * 9 * 2 = 36864
// bytes) and 44101 Hz do have one, and there the library itself refuses.
TEST(AudioEncoderWebrtcAACImplTest, ARefusedCodecSendsTheRtpFailureEvent) {
  const AudioEncoderSettings refused[] = {AacSettings(44100, 9), AacSettings(44101, 2),
                                          AacSettings(44100, 0), AacSettings(44100, 2, -16)};
  for (const AudioEncoderSettings& settings : refused) {
    test::ScopedReportCalls reports;
    base::ScopedLogCapture log;
    AudioEncoderWebrtcAACImpl encoder;
    EXPECT_FALSE(encoder.Initialize(settings, nullptr));
    EXPECT_EQ(test::ReportedEvent(reports), "3/10 true error_info protocol=rtp")
        << settings.sample_rate << " " << settings.channels;
    EXPECT_EQ(log.Count("RTCECreateAudioCodec Error!"), 1u);
    // A full frame's worth of PCM is offered, so the empty result comes from the missing codec and
    // not from too little input.
    EXPECT_TRUE(encoder.EncodeFrame(test::ToBuffer(std::vector<uint8_t>(8192)), 0).empty());
  }
}

}  // namespace
}  // namespace media
