#include "service/media/video/capture_converter.h"

#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/dshow/test_pattern.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/video/test/camera_pictures.h"
#include "service/media/video/test/ffmpeg_judge.h"
#include "service/media/video/test/guarded_buffer.h"

namespace media {
namespace {

struct FormatCase {
  const char* name;
  int32_t pixel_format;
  double min_psnr;  // Against the scene the camera encoded.
};

const FormatCase kFormats[] = {
    {"i420", PIXEL_FORMAT_I420, 99}, {"yv12", PIXEL_FORMAT_YV12, 99},
    {"nv21", PIXEL_FORMAT_NV21, 99}, {"yuy2", PIXEL_FORMAT_YUY2, 99},
    {"uyvy", PIXEL_FORMAT_UYVY, 99}, {"rgb24", PIXEL_FORMAT_RGB24, 35},
    {"argb", PIXEL_FORMAT_ARGB, 35}, {"mjpeg", PIXEL_FORMAT_MJPEG, 35},
};
// The formats whose length libyuv takes on trust (all but MJPEG, checked by its decoder).
const FormatCase* const kUncompressed = kFormats;
constexpr size_t kUncompressedCount = 7;

std::vector<uint8_t> BytesOf(const scoped_refptr<Buffer>& buffer) {
  return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
}

class CaptureConverterFormatTest : public test::FfmpegJudgeTest,
                                   public testing::WithParamInterface<FormatCase> {};

// Every format the camera can deliver comes out as the scene it carries, upright (the frame
// number painted into the top rows reads back), as ffmpeg measures it.
TEST_P(CaptureConverterFormatTest, ConvertsTheCamerasPictureToTheScene) {
  const FormatCase& c = GetParam();
  const std::vector<uint8_t> picture = test::CameraPicture(c.pixel_format, 640, 480, 5);
  ASSERT_FALSE(picture.empty());
  const CaptureConverter converter(c.pixel_format, gfx::Size(640, 480), 0, 0);
  const scoped_refptr<Buffer> converted = converter.Convert(*test::GuardedBuffer::CopyOf(picture));
  ASSERT_TRUE(converted);
  ASSERT_EQ(converted->size(), 640u * 480 * 3 / 2);
  EXPECT_EQ(dshow::TestPattern::ReadFrameNumber(converted->data(), 640, 640, 480), 5);
  const double psnr = Psnr(Write("ours.yuv", BytesOf(converted)),
                           Write("scene.yuv", test::SceneI420(640, 480, 5)), 640, 480);
  EXPECT_GE(psnr, c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureConverterFormatTest, testing::ValuesIn(kFormats),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(CaptureConverterTest, RequiredBytesFollowTheFormat) {
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_I420, 640, 480), 460800u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_NV21, 640, 480), 460800u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_YV12, 640, 480), 460800u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_YUY2, 640, 480), 614400u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_UYVY, 640, 480), 614400u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_RGB24, 640, 480), 921600u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_ARGB, 640, 480), 1228800u);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_MJPEG, 640, 480), 0u);
  // Rows of an odd width: packed 4:2:2 rows hold whole pixel pairs, planar chroma rounds up.
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_YUY2, 641, 480), 642u * 2 * 480);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_I420, 641, 480),
            641u * 480 + 2 * 321 * 240);
  EXPECT_EQ(CaptureConverter::RequiredBytes(PIXEL_FORMAT_I420, 0, 480), 0u);
}

class CaptureConverterShortTest : public testing::TestWithParam<FormatCase> {};

// libyuv reads by size, not by the sample's length: a sample one byte short is refused, and
// one of exactly the size converts without reading past its end (it ends at an unreadable
// page).
TEST_P(CaptureConverterShortTest, ASampleShorterThanItsFormatIsRefused) {
  const FormatCase& c = GetParam();
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{66, 50}}) {
    const CaptureConverter converter(c.pixel_format, gfx::Size(width, height), 0, 0);
    const size_t required = CaptureConverter::RequiredBytes(c.pixel_format, width, height);
    std::vector<uint8_t> picture = test::CameraPicture(c.pixel_format, width, height);
    ASSERT_GE(picture.size(), required);
    picture.resize(required);
    EXPECT_TRUE(converter.Convert(*test::GuardedBuffer::CopyOf(picture))) << width;
    picture.pop_back();
    EXPECT_FALSE(converter.Convert(*test::GuardedBuffer::CopyOf(picture))) << width;
    EXPECT_FALSE(converter.Convert(*test::GuardedBuffer::CopyOf(nullptr, 0))) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureConverterShortTest,
    testing::ValuesIn(kUncompressed, kUncompressed + kUncompressedCount),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(CaptureConverterTest, BrokenAndForeignJpegsAreRefused) {
  const CaptureConverter converter(PIXEL_FORMAT_MJPEG, gfx::Size(320, 240), 0, 0);
  const std::vector<uint8_t> jpeg = test::CameraPicture(PIXEL_FORMAT_MJPEG, 320, 240);
  ASSERT_TRUE(converter.Convert(*test::GuardedBuffer::CopyOf(jpeg)));
  for (size_t keep : {jpeg.size() / 2, size_t{200}, size_t{2}, size_t{1}}) {
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(keep));
    EXPECT_FALSE(converter.Convert(*test::GuardedBuffer::CopyOf(cut))) << keep;
  }
  std::vector<uint8_t> noise(20000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  EXPECT_FALSE(converter.Convert(*test::GuardedBuffer::CopyOf(noise)));
  // A good JPEG of another size than the capture's.
  EXPECT_FALSE(converter.Convert(
      *test::GuardedBuffer::CopyOf(test::CameraPicture(PIXEL_FORMAT_MJPEG, 160, 120))));
}

TEST(CaptureConverterTest, AnOddCameraLosesItsLastColumnAndRow) {
  // ARGB needs no even sides: rows of 641 pixels are read, 640 x 480 written, and the
  // bottom-up picture's top row (its last in memory) is the one left out.
  base::ScopedLogCapture log;
  const CaptureConverter argb(PIXEL_FORMAT_ARGB, gfx::Size(640, 480), 1, 1);
  EXPECT_EQ(log.Count("Check failed"), 0u);
  const scoped_refptr<Buffer> converted =
      argb.Convert(*test::GuardedBuffer::CopyOf(test::CameraPicture(PIXEL_FORMAT_ARGB, 641, 481)));
  ASSERT_TRUE(converted);
  const std::vector<uint8_t> scene = test::SceneI420(641, 481);
  // Luma of the first rows as the camera painted them, within the RGB round trip.
  for (int row : {20, 240, 479}) {
    for (int column : {0, 320, 639}) {
      EXPECT_NEAR(converted->data()[row * 640 + column], scene[row * 641 + column], 3)
          << row << " " << column;
    }
  }
  // I420 needs even sides: the check says so, once for the capture.
  const CaptureConverter i420(PIXEL_FORMAT_I420, gfx::Size(640, 480), 1, 1);
  EXPECT_EQ(log.Count("Check failed: !chopped_width && !chopped_height. "), 1u);
  const scoped_refptr<Buffer> planar = i420.Convert(*test::GuardedBuffer::CopyOf(scene));
  ASSERT_TRUE(planar);
  for (int row = 0; row < 480; row += 97)
    EXPECT_EQ(0, std::memcmp(planar->data() + row * 640, &scene[row * 641], 640)) << row;
}

TEST(CaptureConverterTest, FormatsWithoutAConversionGiveNothing) {
  base::ScopedLogCapture log;
  const std::vector<uint8_t> bytes(640 * 480 * 4, 0x80);
  EXPECT_FALSE(CaptureConverter(PIXEL_FORMAT_UNKNOWN, gfx::Size(640, 480), 0, 0)
                   .Convert(*test::GuardedBuffer::CopyOf(bytes)));
  EXPECT_EQ(log.Count("Check failed"), 0u);
  EXPECT_FALSE(CaptureConverter(9, gfx::Size(640, 480), 0, 0)
                   .Convert(*test::GuardedBuffer::CopyOf(bytes)));
  EXPECT_EQ(log.Count("Check failed: false. "), 1u);
  EXPECT_FALSE(CaptureConverter(PIXEL_FORMAT_I420, gfx::Size(0, 0), 0, 0)
                   .Convert(*test::GuardedBuffer::CopyOf(bytes)));
}

}  // namespace
}  // namespace media
