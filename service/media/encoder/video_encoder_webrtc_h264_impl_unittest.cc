/*
 * Drives the RTP road's H.264 encoder through its public calls, with two libraries behind it. The
 * library at the default path makes real streams, which ffmpeg and ffprobe then judge, and refuses
 * impossible sizes. The scripted fake returns a chosen byte count and picture type, and records
 * what it was handed, so limits and arguments can be checked exactly. Time comes from a
 * hand-advanced clock, so the five-second windows close at known pictures. With the fake, a test
 * calls Script before the encode whose answer it needs.
 */
#include "service/media/encoder/video_encoder_webrtc_h264_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/encoder/test/fake_cindral_control.h"

namespace media {
namespace {

// The frame rate of 15 matters beyond the rate itself: it is also the key picture distance that
// the decoding test expects. The default bit rate only serves tests that don't look at it.
VideoEncoderSettings EngineSettings(int32_t width, int32_t height, int32_t bit_rate = 400) {
  VideoEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frame_rate = 15;
  settings.encode.bit_rate = bit_rate;
  return settings;
}

// The encoders keep a pointer to clock_ without owning it. Each test holds its encoder in a local
// variable, so the encoder is gone before the fixture and its clock are destroyed.
class VideoEncoderWebrtcH264ImplTest : public ::testing::Test {
 protected:
  // The stand-in engine beside the test program.
  std::unique_ptr<VideoEncoderWebrtcH264Impl> RealEncoder() {
    return std::make_unique<VideoEncoderWebrtcH264Impl>(CindralLibrary::DefaultPath(), &clock_);
  }
  // Loads the same path that fake_ was built with, so what a test scripts through fake_ is what
  // this encoder's library answers.
  std::unique_ptr<VideoEncoderWebrtcH264Impl> FakeEncoder() {
    return std::make_unique<VideoEncoderWebrtcH264Impl>(base::FilePath(FAKE_CINDRAL_PATH),
                                                        &clock_);
  }

  base::SimpleTestTickClock clock_;
  test::FakeCindralControl fake_{FAKE_CINDRAL_PATH};
};

// The stand-in's pictures, whole and in Annex B form, decoded by ffmpeg; its key pictures are
// the ones ffprobe calls key frames.
TEST_F(VideoEncoderWebrtcH264ImplTest, FfmpegDecodesTheEnginesPicturesAndAgreesOnKeyPictures) {
  ASSERT_TRUE(test::ToolInPath("ffmpeg")) << test::MissingToolText("ffmpeg");
  ASSERT_TRUE(test::ToolInPath("ffprobe")) << test::MissingToolText("ffprobe");
  std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = RealEncoder();
  VideoHeader header;
  ASSERT_TRUE(encoder->Initialize(EngineSettings(320, 240), &header));
  EXPECT_FALSE(header.sps) << "this encoder makes no header";
  std::vector<uint8_t> stream;
  std::vector<int> keys;
  for (int i = 0; i < 40; ++i) {
    // 66 ms is the whole-number step nearest below 1000 / 15, so the timestamps run at about the
    // configured frame rate.
    const VideoEncodeData record = encoder->EncodeFrame(test::TestPicture(320, 240, i), i * 66);
    ASSERT_EQ(record.units.size(), 1u) << i;
    const scoped_refptr<Buffer>& unit = record.units[0];
    // Four bytes of start code and at least one byte of NAL unit must be there before the start
    // code is read below.
    ASSERT_GE(unit->size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(unit->data(), unit->data() + 4),
              (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(record.timestamp, i * 66);
    // The caller's time travels in timestamp alone; pts and dts stay zero in these records.
    EXPECT_EQ(record.pts, 0);
    EXPECT_EQ(record.dts, 0);
    if (record.key_frame)
      keys.push_back(i);
    stream.insert(stream.end(), unit->data(), unit->data() + unit->size());
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 15, 30})) << "a key picture every gop_size (frame rate)";

  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string path = folder.GetPath().Append("engine.h264").value();
  ASSERT_TRUE(test::WriteFile(path, stream));
  int status = -1;
  // With "-v error" ffmpeg prints nothing for a stream it decodes without complaint, and "2>&1"
  // brings its messages into the captured text, so an empty string means no decoding error.
  const std::string errors =
      test::Run("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
  int count = 0;
  EXPECT_EQ(test::ProbedKeyPictures(path, &count), keys);
  EXPECT_EQ(count, 40);
}

TEST_F(VideoEncoderWebrtcH264ImplTest, RatesAreMeasuredOverFiveSecondWindows) {
  ASSERT_TRUE(fake_.loaded());
  std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = FakeEncoder();
  ASSERT_TRUE(encoder->Initialize(EngineSettings(64, 64), nullptr));
  EXPECT_EQ(encoder->GetPSNR(), -1.0);
  // The script holds for all the pictures that follow, so each one counts as 1000 bytes.
  fake_.Script(1000, CDRTC_FRAME_DELTA);
  // Ten pictures a second: the window closes with the picture at 5000 ms.
  for (int i = 0; i < 50; ++i) {
    // The clock moves after the picture, so picture i is encoded at i * 100 ms. The last one here
    // is at 4900 ms, inside the window, and the starting figures must still be reported.
    encoder->EncodeFrame(test::TestPicture(64, 64, i), i * 100);
    clock_.Advance(base::TimeDelta::FromMilliseconds(100));
    EXPECT_EQ(encoder->GetFrameRate(), 15) << i;
    EXPECT_EQ(encoder->GetBitrate(), 800.0f) << i;
  }
  encoder->EncodeFrame(test::TestPicture(64, 64, 50), 5000);
  // Both ends count: the pictures at 0 ms and at 5000 ms make 51, and whole-number division gives
  // 10. The bit rate is bits per millisecond, which is kilobits per second: 408000 / 5000 = 81.6.
  EXPECT_EQ(encoder->GetFrameRate(), 51 / 5);
  EXPECT_FLOAT_EQ(encoder->GetBitrate(), 51 * 1000 * 8 / 5000.0f);
  // The next window counts from there.
  for (int i = 0; i < 20; ++i) {
    // Here the clock moves first, so the pictures fall at 5250 ms to 10000 ms. The twentieth
    // closes the window, giving 20 / 5 = 4 pictures a second and 160000 / 5000 = 32 kilobits per
    // second.
    clock_.Advance(base::TimeDelta::FromMilliseconds(250));
    encoder->EncodeFrame(test::TestPicture(64, 64, i), 5000 + i * 250);
  }
  EXPECT_EQ(encoder->GetFrameRate(), 4);
  EXPECT_FLOAT_EQ(encoder->GetBitrate(), 20 * 1000 * 8 / 5000.0f);
}

// The main thread reads the rates while the encode thread closes windows.
TEST_F(VideoEncoderWebrtcH264ImplTest, RatesMayBeReadFromAnotherThread) {
  ASSERT_TRUE(fake_.loaded());
  std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = FakeEncoder();
  ASSERT_TRUE(encoder->Initialize(EngineSettings(64, 64), nullptr));
  fake_.Script(500, CDRTC_FRAME_DELTA);
  std::atomic<bool> done{false};
  // Whenever it reads, the reader sees the starting figures or those of a closed window.
  std::thread reader([&] {
    while (!done.load()) {
      // The two rates are separate atomics and a window may close between the reads, so each value
      // is checked by itself and not as a pair.
      const int32_t rate = encoder->GetFrameRate();
      const float bit_rate = encoder->GetBitrate();
      EXPECT_TRUE(rate == 15 || rate == 25) << rate;
      EXPECT_TRUE(bit_rate == 800.0f || bit_rate == 126 * 500 * 8 / 5000.0f ||
                  bit_rate == 125 * 500 * 8 / 5000.0f)
          << bit_rate;
    }
  });
  // At 40 ms a picture, windows close at pictures 125, 250 and 375. The first holds 126 pictures
  // (100.8 kilobits per second) and the later ones 125 (100); both give 25 pictures a second in
  // whole numbers.
  for (int i = 0; i < 400; ++i) {
    encoder->EncodeFrame(test::TestPicture(64, 64, 0), i * 40);
    clock_.Advance(base::TimeDelta::FromMilliseconds(40));
  }
  // The reader loops until it sees this flag, so it must be set before the join or the join would
  // never return.
  done.store(true);
  reader.join();
  EXPECT_EQ(encoder->GetFrameRate(), 25);
  EXPECT_FLOAT_EQ(encoder->GetBitrate(), 125 * 500 * 8 / 5000.0f);
}

TEST_F(VideoEncoderWebrtcH264ImplTest, TheLibraryGetsWhatTheEncoderPromises) {
  ASSERT_TRUE(fake_.loaded());
  {
    std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = FakeEncoder();
    ASSERT_TRUE(encoder->Initialize(EngineSettings(640, 480, 800), nullptr));
    // The same setting of 800 reaches the library in two scales: times 1024 here (819200), and
    // times 1000 in the codec-parameters text below.
    EXPECT_EQ(fake_.FpsBitrate(), 800 * 1024);
    EXPECT_NE(fake_.CodecParams().find("\"min_bits_rate\":\"800000\""), std::string::npos);
    fake_.Script(3, CDRTC_FRAME_KEY);
    const VideoEncodeData record = encoder->EncodeFrame(test::TestPicture(640, 480, 0), 7);
    // An I420 picture has one luma byte per pixel and two chroma planes of a quarter that size:
    // 640 * 480 * 3 / 2 = 460800 bytes.
    EXPECT_EQ(fake_.LastInputSize(), 640 * 480 * 3 / 2);
    // The announced capacity follows the width, 1024 bytes for each pixel of it: 655360 here.
    EXPECT_EQ(fake_.LastCapacity(), 640 * 1024);
    ASSERT_EQ(record.units.size(), 1u);
    EXPECT_EQ(record.units[0]->size(), 3u);
    EXPECT_EQ(record.units[0]->data()[0], 0x5A);
    EXPECT_TRUE(record.key_frame);

    // The estimate's bit rate, fraction lost and round-trip time go on; the fourth stays.
    encoder->UpdateTargetRates(640000, 12, 85, 999);
    uint32_t bps = 0;
    uint8_t fraction = 0;
    int64_t rtt = 0;
    fake_.TargetRates(&bps, &fraction, &rtt);
    EXPECT_EQ(bps, 640000u);
    EXPECT_EQ(fraction, 12);
    EXPECT_EQ(rtt, 85);
    encoder->SetSsrc(0xCAFE);
    EXPECT_EQ(encoder->ssrc(), 0xCAFEu);
    // Reinitialize reports success, yet the object count below stays at two, so it leaves no
    // further codec or controller behind. Encode, unlike EncodeFrame, gives an empty record even
    // for a picture of the right size.
    EXPECT_TRUE(encoder->Reinitialize(EngineSettings(16, 16)));
    EXPECT_TRUE(encoder->Encode(test::TestPicture(640, 480, 0)).units.empty());
    EXPECT_EQ(fake_.ObjectsAlive(), 2) << "codec and controller";
  }
  // Leaving the block destroyed the encoder, which must have released both library objects.
  EXPECT_EQ(fake_.ObjectsAlive(), 0);
}

// What the library answers is checked against the output area: a count beyond it, none, or
// an output pointer it cleared gives an empty record, and the next picture works again.
TEST_F(VideoEncoderWebrtcH264ImplTest, ImpossibleCountsGiveEmptyRecords) {
  ASSERT_TRUE(fake_.loaded());
  std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = FakeEncoder();
  ASSERT_TRUE(encoder->Initialize(EngineSettings(64, 64), nullptr));
  // For a width of 64 the capacity is 65536, so 65537 is the smallest count that is too large. The
  // last case has a believable count of 5 and fails only because the output pointer was cleared.
  const struct {
    int result;
    bool clear_output;
  } cases[] = {{-1, false}, {0, false}, {64 * 1024 + 1, false}, {INT32_MAX, false}, {5, true}};
  for (const auto& c : cases) {
    // The fake claims a key picture each time, so a false key_frame below shows that a rejected
    // answer leaves no trace in the record.
    fake_.Script(c.result, CDRTC_FRAME_KEY, c.clear_output);
    const VideoEncodeData record = encoder->EncodeFrame(test::TestPicture(64, 64, 0), 0);
    EXPECT_TRUE(record.units.empty()) << c.result;
    EXPECT_FALSE(record.key_frame) << c.result;
    // A count equal to the full capacity is still accepted, which fixes the limit from the other
    // side.
    fake_.Script(64 * 1024, CDRTC_FRAME_DELTA);
    EXPECT_EQ(encoder->EncodeFrame(test::TestPicture(64, 64, 1), 0).units.size(), 1u);
  }
}

TEST_F(VideoEncoderWebrtcH264ImplTest, PicturesShorterThanTheSizeAreNotHandedOver) {
  ASSERT_TRUE(fake_.loaded());
  std::unique_ptr<VideoEncoderWebrtcH264Impl> unopened = FakeEncoder();
  // Without Initialize there is no codec, and the picture must be turned away without one.
  EXPECT_TRUE(unopened->EncodeFrame(test::TestPicture(64, 64, 0), 0).units.empty());
  std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = FakeEncoder();
  ASSERT_TRUE(encoder->Initialize(EngineSettings(64, 64), nullptr));
  fake_.Script(10, CDRTC_FRAME_DELTA);
  // Taken before the short pictures, so an unchanged count at the end proves that the library was
  // never called for them.
  const int calls = fake_.ProcessCalls();
  // Two rows fewer make 5952 bytes where the 64 by 64 codec needs 6144.
  EXPECT_TRUE(encoder->EncodeFrame(test::TestPicture(64, 62, 0), 0).units.empty());
  EXPECT_TRUE(encoder->EncodeFrame(nullptr, 0).units.empty());
  EXPECT_TRUE(encoder->EncodeFrame(Buffer::CreateEmpty(), 0).units.empty());
  EXPECT_EQ(fake_.ProcessCalls(), calls);
}

TEST_F(VideoEncoderWebrtcH264ImplTest, ARefusedCodecSendsTheRtpFailureEvent) {
  const struct {
    // An odd width, a zero width, and a size whose 2^32 pixels do not fit in 32 bits.
    int32_t width, height;
  } sizes[] = {{321, 240}, {0, 240}, {1 << 30, 4}};
  for (const auto& size : sizes) {
    // Both captures are made anew for each size and before the encoder, so the single event and
    // single log line belong to this attempt alone.
    test::ScopedReportCalls reports;
    base::ScopedLogCapture log;
    std::unique_ptr<VideoEncoderWebrtcH264Impl> encoder = RealEncoder();
    EXPECT_FALSE(encoder->Initialize(EngineSettings(size.width, size.height), nullptr));
    EXPECT_EQ(test::ReportedEvent(reports), "3/12 true error_info protocol=rtp") << size.width;
    EXPECT_EQ(log.Count("RTCECreateVideoCodec Error! LastError:"), 1u) << size.width;
    // After a refused Initialize the object stays usable and answers with empty records.
    EXPECT_TRUE(encoder->EncodeFrame(test::TestPicture(64, 64, 0), 0).units.empty());
  }
}

}  // namespace
}  // namespace media
