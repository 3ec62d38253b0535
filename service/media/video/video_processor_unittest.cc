/*
 * Runs the video processor on synthetic camera pictures and checks its sizes, time stamps, drop
 * count and log lines. Most tests build a processor from Params, a capture format and the
 * fixture's profile, then feed it through Capture with time stamps in microseconds. The steps
 * between time stamps matter: they must be wide enough for the gate, or a picture comes back empty
 * without being counted. Because a gated picture and a failed one look alike to the caller, the
 * tests read dropped_pictures() to tell them apart.
 */
#include "service/media/video/video_processor.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/dshow/test_pattern.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/video/test/camera_pictures.h"
#include "service/media/video/test/guarded_buffer.h"

namespace media {
namespace {

MediaParams Params(int width, int height, bool deinterlace = false) {
  MediaParams params;
  params.width = width;
  params.height = height;
  params.deinterlace = deinterlace;
  return params;
}

// The copy ends right before an unreadable page, so a conversion that reads past the picture stops
// the test.
VideoCaptureData Capture(const std::vector<uint8_t>& bytes, int64_t timestamp) {
  return VideoCaptureData{test::GuardedBuffer::CopyOf(bytes), timestamp};
}

class VideoProcessorTest : public testing::Test {
 protected:
  // No settings file: logo on, landscape.
  LocalProfileImpl profile_{base::FilePath("/nonexistent/sorvetil/settings.ini")};
};

// Each row is one path through the size calculation. For odd_limit the width is min(1280, 641) =
// 641, made even as 640, and the height is 480 * 640 / 640 = 480. For odd_height 721 * 1280 / 1280
// = 721 becomes 720. With a limit of 0 both sides come out as 0. For extreme_ratio 100000 * 640 /
// 1 is 64000000, beyond the largest dimension, so the height alone becomes 0.
TEST_F(VideoProcessorTest, OutputSizeFollowsTheLimitAndTheConfiguredRatio) {
  const struct {
    const char* name;
    VideoCaptureParams capture;
    int configured_width, configured_height;
    int width, height, chopped_width, chopped_height;
  } kCases[] = {
      {"odd_camera", {641, 481, 15, PIXEL_FORMAT_ARGB, 640}, 640, 480, 640, 480, 1, 1},
      {"hd_camera_limited", {1280, 720, 30, PIXEL_FORMAT_YUY2, 640}, 640, 480, 640, 480, 0, 0},
      {"small_camera", {320, 240, 30, PIXEL_FORMAT_YUY2, 640}, 640, 480, 320, 240, 0, 0},
      {"portrait", {640, 480, 15, PIXEL_FORMAT_YUY2, 360}, 360, 640, 360, 640, 0, 0},
      {"odd_limit", {1280, 720, 30, PIXEL_FORMAT_YUY2, 641}, 640, 480, 640, 480, 0, 0},
      {"odd_height", {1280, 720, 30, PIXEL_FORMAT_YUY2, 1280}, 1280, 721, 1280, 720, 0, 0},
      // Without a configured side the capture keeps its own aspect.
      {"not_configured", {1280, 720, 30, PIXEL_FORMAT_YUY2, 640}, 0, 0, 640, 360, 0, 0},
      {"negative_configured", {1280, 720, 30, PIXEL_FORMAT_YUY2, 640}, 640, -1, 640, 360, 0, 0},
      {"no_limit", {1280, 720, 30, PIXEL_FORMAT_YUY2, 0}, 640, 480, 0, 0, 0, 0},
      // A ratio no picture can have.
      {"extreme_ratio", {640, 480, 30, PIXEL_FORMAT_YUY2, 640}, 1, 100000, 640, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    const VideoProcessor processor(Params(c.configured_width, c.configured_height), c.capture,
                                   &profile_);
    const VideoCaptureParams output = processor.GetOutputFormat();
    EXPECT_EQ(output.width, c.width) << c.name;
    EXPECT_EQ(output.height, c.height) << c.name;
    // The rate and pixel format are carried over from the capture, so the output format still
    // names the camera's pixel format although the pictures sent on are I420.
    EXPECT_EQ(output.frame_rate, c.capture.frame_rate) << c.name;
    EXPECT_EQ(output.pixel_format, c.capture.pixel_format) << c.name;
    EXPECT_EQ(processor.chopped_width(), c.chopped_width) << c.name;
    EXPECT_EQ(processor.chopped_height(), c.chopped_height) << c.name;
  }
  // The output is 4:3, so the full height of 720 allows a width of 960, and centring it leaves
  // (1280 - 960) / 2 = 160 columns on the left.
  const VideoProcessor hd(Params(640, 480), {1280, 720, 30, PIXEL_FORMAT_YUY2, 640}, &profile_);
  EXPECT_EQ(hd.scaler().crop(), gfx::Rect(160, 0, 960, 720));
}

TEST_F(VideoProcessorTest, TheLogoSwitchComesFromTheProfileAndPortraitTurnsItOff) {
  base::ScopedLogCapture log;
  EXPECT_TRUE(VideoProcessor(Params(640, 480), {640, 480, 15, 2, 640}, &profile_).logo_enabled());
  EXPECT_EQ(log.Count("switchlogo_:1"), 1u);
  profile_.SetLogoEnabled(false);
  EXPECT_FALSE(VideoProcessor(Params(640, 480), {640, 480, 15, 2, 640}, &profile_).logo_enabled());
  EXPECT_EQ(log.Count("switchlogo_:0"), 1u);
  profile_.SetLogoEnabled(true);
  // The logo is switched on again first, so the false below can come only from the portrait flag.
  profile_.SetVertical(true);
  EXPECT_FALSE(VideoProcessor(Params(360, 640), {640, 480, 15, 2, 360}, &profile_).logo_enabled());
}

// At 15 pictures a second the nominal interval is about 66667 microseconds, but the gate already
// passes a picture after 50000. One microsecond less is refused.
TEST_F(VideoProcessorTest, TheGateDropsPicturesTooCloseToTheLastOne) {
  VideoProcessor processor(Params(320, 240), {320, 240, 15, PIXEL_FORMAT_I420, 640}, &profile_);
  const std::vector<uint8_t> picture = test::CameraPicture(PIXEL_FORMAT_I420, 320, 240);
  const VideoCaptureData first = processor.ProcessFrame(Capture(picture, 10000));
  EXPECT_EQ(first.data->size(), 320u * 240 * 3 / 2);
  EXPECT_EQ(first.timestamp, 10000);
  const VideoCaptureData early = processor.ProcessFrame(Capture(picture, 10000 + 49999));
  ASSERT_TRUE(early.data);
  EXPECT_EQ(early.data->size(), 0u);
  EXPECT_EQ(early.timestamp, 0);
  // Measured from the first picture at 10000: the one refused at 59999 did not restart the
  // interval.
  const VideoCaptureData on_time = processor.ProcessFrame(Capture(picture, 10000 + 50000));
  EXPECT_EQ(on_time.data->size(), 320u * 240 * 3 / 2);
  EXPECT_EQ(on_time.timestamp, 60000);
  EXPECT_EQ(processor.dropped_pictures(), 0);  // The gate's drops are not failures.
}

// A zero width fails both checks, which here are logged while construction goes on, so the
// processor exists and has to refuse the pictures itself.
TEST_F(VideoProcessorTest, AnInvalidCaptureFormatLogsItsCheckAndDropsEveryPicture) {
  base::ScopedLogCapture log;
  VideoProcessor processor(Params(640, 480), {0, 480, 15, PIXEL_FORMAT_I420, 640}, &profile_);
  EXPECT_EQ(log.Count("Check failed: frame_format.IsValid(). "), 1u);
  EXPECT_EQ(log.Count("Check failed: original_dimensions_.width() > 0. "), 1u);
  // Made after the counts above are read, since its zero frame rate fails the first check too. Its
  // sides are usable, so the validity flag alone has to stop its pictures.
  VideoProcessor rateless(Params(640, 480), {640, 480, 0, PIXEL_FORMAT_I420, 640}, &profile_);
  const std::vector<uint8_t> picture = test::CameraPicture(PIXEL_FORMAT_I420, 640, 480);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(processor.ProcessFrame(Capture(picture, i * 100000)).data->size(), 0u);
    EXPECT_EQ(rateless.ProcessFrame(Capture(picture, i * 100000)).data->size(), 0u);
  }
  EXPECT_EQ(processor.dropped_pictures(), 5);
  EXPECT_EQ(rateless.dropped_pictures(), 5);
}

// Whatever comes in, every picture that goes on is exactly one output picture: short
// samples, empty ones and a zero output size are dropped and counted, never passed on in
// another size.
TEST_F(VideoProcessorTest, EveryResultIsExactlyTheOutputSize) {
  // With the deinterlacer on, the third good picture and later ones show their predecessor, but
  // size, time stamp and drop count must be the same as without it.
  for (bool deinterlace : {false, true}) {
    base::ScopedLogCapture log;
    VideoProcessor processor(Params(640, 480, deinterlace),
                             {1280, 720, 30, PIXEL_FORMAT_YUY2, 640}, &profile_);
    std::vector<uint8_t> whole = test::CameraPicture(PIXEL_FORMAT_YUY2, 1280, 720);
    std::vector<uint8_t> short_picture(whole.begin(), whole.end() - 1);
    int64_t passed = 0, expected_drops = 0;
    for (int i = 0; i < 40; ++i) {
      // Bad pictures are i = 3, 8, 13 and so on to 38, eight of the 40, which leaves 32 to pass.
      // Odd ones are a single byte short and even ones are empty. They fail in the conversion, so
      // the deinterlacer's history holds whole pictures only.
      const bool bad = i % 5 == 3;
      const VideoCaptureData out = processor.ProcessFrame(
          Capture(bad ? (i % 2 ? short_picture : std::vector<uint8_t>{}) : whole, i * 40000));
      if (bad) {
        ++expected_drops;
        EXPECT_EQ(out.data->size(), 0u);
        continue;
      }
      ASSERT_EQ(out.data->size(), 640u * 480 * 3 / 2) << i;
      EXPECT_EQ(out.timestamp, i * 40000);
      ++passed;
    }
    EXPECT_EQ(passed, 32);
    EXPECT_EQ(processor.dropped_pictures(), expected_drops);
    EXPECT_EQ(log.Count("did not convert"), 1u);  // Said once, counted always.
  }
  // A width limit of 0 gives a 0x0 output. The empty result alone would not show why the picture
  // went missing; the count of 1 shows that it was dropped as impossible to make and not held back
  // by the gate.
  VideoProcessor zero(Params(640, 480), {1280, 720, 30, PIXEL_FORMAT_YUY2, 0}, &profile_);
  EXPECT_EQ(zero.ProcessFrame(Capture(test::CameraPicture(PIXEL_FORMAT_YUY2, 1280, 720), 0))
                .data->size(),
            0u);
  EXPECT_EQ(zero.dropped_pictures(), 1);
}

// Capture and output are both 320x240 and no logos are set, so the bytes can be compared with the
// scenes directly.
TEST_F(VideoProcessorTest, DeinterlacedPicturesCarryTheirOwnTimeStamp) {
  VideoProcessor processor(Params(320, 240, true), {320, 240, 30, PIXEL_FORMAT_I420, 640},
                           &profile_);
  std::vector<std::vector<uint8_t>> scenes;
  for (int frame = 0; frame < 4; ++frame)
    scenes.push_back(test::SceneI420(320, 240, frame, std::nullopt, true));
  for (int frame = 0; frame < 4; ++frame) {
    const VideoCaptureData out = processor.ProcessFrame(Capture(scenes[frame], frame * 40000));
    ASSERT_EQ(out.data->size(), scenes[frame].size());
    EXPECT_EQ(out.timestamp, frame * 40000);
    const std::vector<uint8_t> bytes(out.data->data(), out.data->data() + out.data->size());
    // For frame 2 the result shows scene 1 but carries the time stamp 80000. The first row belongs
    // to the kept top field and must match scene 1 exactly, while the picture as a whole must
    // differ because the other field's rows are rebuilt.
    if (frame < 2) {
      EXPECT_EQ(bytes, scenes[frame]) << frame;  // Passed as they came.
    } else {
      // The previous picture, its top field kept.
      EXPECT_EQ(std::memcmp(bytes.data(), scenes[frame - 1].data(), 320), 0) << frame;
      EXPECT_NE(bytes, scenes[frame - 1]) << frame;
      EXPECT_EQ(dshow::TestPattern::ReadFrameNumber(bytes.data(), 320, 320, 240), frame - 1);
    }
  }
}

TEST_F(VideoProcessorTest, TheLogoIsDrawnOnlyWhenTheSwitchIsOn) {
  content::LogoParams logos;
  auto entry = std::make_unique<content::LogoEntry>();
  entry->position = 1;
  entry->x_edge = entry->y_edge = 0;
  entry->picture_width = 64;
  entry->picture_height = 32;
  entry->pixels = std::make_unique<uint8_t[]>(64 * 32 * 4);
  std::memset(entry->pixels.get(), 255, 64 * 32 * 4);  // Opaque white.
  logos.AddNormal(std::move(entry));
  // The chroma bytes are 16 as well, which does not matter because the test reads a single luma
  // sample, at row 470 and column 10, in the lower left of the picture.
  const std::vector<uint8_t> black(640 * 480 * 3 / 2, 16);
  // Builds a new processor for each setting because the switch is read from the profile once, in
  // the constructor. The logos are handed over in both cases, so the unchanged 16 is due to the
  // switch and not to missing logos.
  auto luma_after = [&](bool logo_on) {
    profile_.SetLogoEnabled(logo_on);
    VideoProcessor processor(Params(640, 480), {640, 480, 30, PIXEL_FORMAT_I420, 640}, &profile_);
    processor.SetWatermark(&logos);
    return processor.ProcessFrame(Capture(black, 0)).data->data()[470 * 640 + 10];
  };
  EXPECT_GT(luma_after(true), 200);
  EXPECT_EQ(luma_after(false), 16);
}

TEST_F(VideoProcessorTest, ALongCaptureKeepsGoing) {
  // A thousand pictures through every step, with the gate and the deinterlacer's history (two
  // thousand outran the test's time under the thread sanitizer on a loaded machine).
  content::LogoParams logos;
  auto entry = std::make_unique<content::LogoEntry>();
  entry->picture_width = 32;
  entry->picture_height = 16;
  entry->pixels = std::make_unique<uint8_t[]>(32 * 16 * 4);
  std::memset(entry->pixels.get(), 200, 32 * 16 * 4);
  logos.AddHd(std::move(entry));
  // With no configured size the capture's own ratio applies: the limit gives a width of 320, and
  // 360 * 320 / 640 gives a height of 180.
  VideoProcessor processor(Params(0, 0, true), {640, 360, 30, PIXEL_FORMAT_UYVY, 320}, &profile_);
  processor.SetWatermark(&logos);
  const std::vector<uint8_t> picture = test::CameraPicture(PIXEL_FORMAT_UYVY, 640, 360);
  int passed = 0;
  for (int i = 0; i < 1000; ++i) {
    const VideoCaptureData out = processor.ProcessFrame(Capture(picture, i * 20000));
    if (out.data->size() == 0) continue;
    ASSERT_EQ(out.data->size(), 320u * 180 * 3 / 2) << i;
    ++passed;
  }
  EXPECT_EQ(passed, 500);  // 50 pictures a second at 30 fps: every other one passes.
  // The 500 missing pictures were all held back by the gate; had the deinterlacer or scaler failed
  // once, this would not be 0.
  EXPECT_EQ(processor.dropped_pictures(), 0);
}

}  // namespace
}  // namespace media
