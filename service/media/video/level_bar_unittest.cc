#include "service/media/video/level_bar.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

constexpr uint8_t kBlue = 0xFF, kGreen = 0x92, kRed = 0x00;

// Memory rows whose first pixel has the bar colour, and whether anything else was touched.
struct Painted {
  std::vector<int> rows;
  bool outside_bar = false;
};

Painted Paint(int width, int height, double volume, int32_t* drawn) {
  // One spare row's worth on either side shows writes outside the picture.
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> memory(stride * (height + 2), 0x11);
  *drawn = LevelBar().Draw(memory.data() + stride, width, height, volume);
  Painted painted;
  for (size_t i = 0; i < memory.size(); ++i) {
    const long row = static_cast<long>(i / stride) - 1;
    const size_t x = (i % stride) / 3;
    if (memory[i] == 0x11) continue;
    if (row < 0 || row >= height || x >= static_cast<size_t>(LevelBar::kBarWidth)) {
      painted.outside_bar = true;
      continue;
    }
    if (i % stride == 0) {
      const uint8_t* pixel = &memory[i];
      if (pixel[0] == kBlue && pixel[1] == kGreen && pixel[2] == kRed)
        painted.rows.push_back(static_cast<int>(row));
    }
  }
  return painted;
}

TEST(LevelBarTest, RowsForTheLevel) {
  struct Case {
    double volume;
    int first_row;  // -1: no bar.
    int last_row;
  } const cases[] = {
      {0.5, 25, 64},   {1.0, 25, 104}, {0.0, -1, -1},  {0.0124, -1, -1},
      {0.013, 25, 25}, {0.999, 25, 103},
      // Outside 0 to 1: clipped.
      {1.7, 25, 104}, {-0.2, -1, -1},
      {std::numeric_limits<double>::quiet_NaN(), -1, -1},
      {std::numeric_limits<double>::infinity(), 25, 104},
  };
  for (const Case& c : cases) {
    int32_t drawn = 0;
    const Painted painted = Paint(360, 640, c.volume, &drawn);
    EXPECT_FALSE(painted.outside_bar) << c.volume;
    if (c.first_row < 0) {
      EXPECT_EQ(drawn, 0) << c.volume;
      EXPECT_TRUE(painted.rows.empty()) << c.volume;
      continue;
    }
    ASSERT_FALSE(painted.rows.empty()) << c.volume;
    EXPECT_EQ(painted.rows.front(), c.first_row) << c.volume;
    EXPECT_EQ(painted.rows.back(), c.last_row) << c.volume;
    EXPECT_EQ(drawn, c.last_row - c.first_row + 1) << c.volume;
    EXPECT_EQ(painted.rows.size(), static_cast<size_t>(drawn)) << c.volume;
  }
}

TEST(LevelBarTest, ABarNeverLeavesASmallPicture) {
  // Too low for the whole bar: it stops at the top row.
  int32_t drawn = 0;
  Painted painted = Paint(360, 60, 1.0, &drawn);
  EXPECT_EQ(drawn, 35);
  EXPECT_FALSE(painted.outside_bar);
  EXPECT_EQ(painted.rows.back(), 59);
  // No room above the reserved rows.
  painted = Paint(360, 25, 1.0, &drawn);
  EXPECT_EQ(drawn, 0);
  EXPECT_FALSE(painted.outside_bar);
  // Narrower than the bar: the bar is cut at the right edge.
  painted = Paint(10, 200, 1.0, &drawn);
  EXPECT_EQ(drawn, 80);
  EXPECT_FALSE(painted.outside_bar);
  EXPECT_EQ(LevelBar().Draw(nullptr, 360, 640, 1.0), 0);
}

}  // namespace
}  // namespace media
