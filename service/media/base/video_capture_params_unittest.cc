/*
 * Checks IsValid against a table of formats placed on and just past its limits, and checks the
 * default-constructed value separately. Each table row becomes its own named test, which builds
 * the parameters with three different width limits and expects the same answer for all of them.
 */
#include "service/media/base/video_capture_params.h"

#include "gtest/gtest.h"

namespace media {
namespace {

struct ValidityCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t frame_rate;
  // A plain integer rather than the enum, so rows can hold numbers outside the list, such as 9 and
  // -1.
  int32_t pixel_format;
  bool valid;
};

// Limits come in pairs, one row on each side. 16384 x 16383 is 268419072 pixels and passes; one
// more row of pixels gives 268435456, one above kMaxArea. An unknown pixel format still counts as
// valid.
const ValidityCase kCases[] = {
    {"vga_i420", 640, 480, 15, PIXEL_FORMAT_I420, true},
    {"width_32766", 32766, 1, 15, PIXEL_FORMAT_I420, true},
    {"width_32767", 32767, 1, 15, PIXEL_FORMAT_I420, false},
    {"height_32766", 1, 32766, 15, PIXEL_FORMAT_I420, true},
    {"height_32767", 1, 32767, 15, PIXEL_FORMAT_I420, false},
    {"area_at_limit", 16384, 16383, 15, PIXEL_FORMAT_I420, true},
    {"area_past_limit", 16384, 16384, 15, PIXEL_FORMAT_I420, false},
    {"zero_width", 0, 480, 15, PIXEL_FORMAT_I420, false},
    {"zero_height", 640, 0, 15, PIXEL_FORMAT_I420, false},
    {"one_pixel", 1, 1, 1, PIXEL_FORMAT_UNKNOWN, true},
    {"rate_999", 640, 480, 999, PIXEL_FORMAT_I420, true},
    {"rate_1000", 640, 480, 1000, PIXEL_FORMAT_I420, false},
    {"rate_0", 640, 480, 0, PIXEL_FORMAT_I420, false},
    {"rate_negative", 640, 480, -30, PIXEL_FORMAT_I420, false},
    {"format_yv12", 640, 480, 30, PIXEL_FORMAT_YV12, true},
    {"format_9", 640, 480, 30, 9, false},
    {"format_minus_1", 640, 480, 30, -1, false},
    {"format_mjpeg", 1920, 1080, 30, PIXEL_FORMAT_MJPEG, true},
    // Negative sides whose product looks like a small picture.
    {"minus_one_square", -1, -1, 15, PIXEL_FORMAT_I420, false},
    {"negative_vga", -640, -480, 15, PIXEL_FORMAT_I420, false},
    {"negative_width", -640, 480, 15, PIXEL_FORMAT_I420, false},
};

class VideoCaptureParamsValidityTest : public testing::TestWithParam<ValidityCase> {};

TEST_P(VideoCaptureParamsValidityTest, Table) {
  const ValidityCase& c = GetParam();
  // The width limit travels with the format but never makes it valid or invalid.
  for (int32_t limit_width : {0, 640, -5}) {
    VideoCaptureParams params(c.width, c.height, c.frame_rate, c.pixel_format, limit_width);
    EXPECT_EQ(params.IsValid(), c.valid) << "limit " << limit_width;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoCaptureParamsValidityTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ValidityCase>& info) {
                           // The row name becomes part of the test name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(VideoCaptureParamsTest, DefaultIsAllZeroAndInvalid) {
  VideoCaptureParams params;
  EXPECT_EQ(params.width, 0);
  EXPECT_EQ(params.height, 0);
  EXPECT_EQ(params.frame_rate, 0);
  EXPECT_EQ(params.pixel_format, PIXEL_FORMAT_UNKNOWN);
  EXPECT_EQ(params.limit_width, 0);
  // Zero sides already make it invalid, although its pixel format alone would pass.
  EXPECT_FALSE(params.IsValid());
}

}  // namespace
}  // namespace media
