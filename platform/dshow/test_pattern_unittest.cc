#include "platform/dshow/test_pattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace dshow {
namespace {

std::vector<uint8_t> Painted(int width, int height, int64_t frame) {
  const TestPattern pattern(width, height, std::nullopt);
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height +
                               2 * static_cast<size_t>(chroma_width) * chroma_height);
  uint8_t* u = picture.data() + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * chroma_height;
  pattern.Paint(frame, false, {picture.data(), width, u, chroma_width, v, chroma_width});
  return picture;
}

// Every bit of the 24 reads back, in pictures of the sizes the camera is scripted with and
// odd ones; the number wraps at 2^24.
TEST(TestPatternTest, EveryBitOfTheFrameNumberReadsBack) {
  const int64_t kNumbers[] = {0, 1, 2, 31, 32, 4095, 4096, 0xABCDEF, 0x5A5A5A, 0xFFFFFF};
  const struct {
    int width, height;
  } kSizes[] = {{640, 480}, {1280, 720}, {160, 120}, {321, 241}, {40, 16}, {12, 2}};
  for (const auto& size : kSizes) {
    for (const int64_t number : kNumbers) {
      const std::vector<uint8_t> picture = Painted(size.width, size.height, number);
      EXPECT_EQ(TestPattern::ReadFrameNumber(picture.data(), size.width, size.width,
                                             size.height),
                number)
          << size.width << "x" << size.height;
    }
  }
  const std::vector<uint8_t> wrapped = Painted(640, 480, (int64_t{1} << 24) + 7);
  EXPECT_EQ(TestPattern::ReadFrameNumber(wrapped.data(), 640, 640, 480), 7);
  EXPECT_EQ(TestPattern::ReadFrameNumber(wrapped.data(), 640, 11, 480), -1);
  EXPECT_EQ(TestPattern::ReadFrameNumber(wrapped.data(), 640, 640, 1), -1);
}

// The code lies inside the narrowest centred crop the service makes (9:16 out of 16:9), so a
// portrait picture still names its frame; neighbouring frames differ in the code.
TEST(TestPatternTest, TheCodeFitsACentredPortraitCropAndChangesEveryFrame) {
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}}) {
    const int crop_width = height * 9 / 16;
    const int crop_left = (width - crop_width) / 2;
    const int left = TestPattern::CodeLeft(width);
    const int right = left + TestPattern::kCellsPerLine * TestPattern::CellWidth(width);
    EXPECT_GE(left, crop_left) << width;
    EXPECT_LE(right, crop_left + crop_width) << width;
    // Two neighbouring frames differ inside the crop's code rows.
    const std::vector<uint8_t> one = Painted(width, height, 1000);
    const std::vector<uint8_t> next = Painted(width, height, 1001);
    bool differ = false;
    for (int row = 0; row < TestPattern::kCodeRows; ++row) {
      for (int column = crop_left; column < crop_left + crop_width; ++column) {
        const size_t at = static_cast<size_t>(row) * width + column;
        differ = differ || one[at] != next[at];
      }
    }
    EXPECT_TRUE(differ) << width;
  }
}

}  // namespace
}  // namespace dshow
