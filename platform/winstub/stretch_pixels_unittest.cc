#include "platform/winstub/stretch_pixels.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace winstub {
namespace {

// A picture of its own rows, for the tests.
class Picture {
 public:
  Picture(int width, int height, bool bottom_up = false, uint8_t fill = 0)
      : bytes_(static_cast<size_t>(DibRowBytes(width) * height), fill) {
    rows_.bits = bytes_.data();
    rows_.width = width;
    rows_.height = height;
    rows_.row_bytes = static_cast<size_t>(DibRowBytes(width));
    rows_.bottom_up = bottom_up;
  }

  const PixelRows& rows() const { return rows_; }
  uint8_t* at(int x, int y, int channel = 0) { return rows_.row(y) + x * 3 + channel; }
  uint8_t value(int x, int y, int channel = 0) const {
    return rows_.row(y)[x * 3 + channel];
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  void Randomise(uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < rows_.height; ++y) {
      for (int i = 0; i < rows_.width * 3; ++i)
        rows_.row(y)[i] = static_cast<uint8_t>(random() & 0xff);
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  PixelRows rows_;
};

// The mean over the source area under destination pixel (x, y), by direct integration in
// floating point: each source pixel weighted by the area of it the destination pixel covers.
double AreaMean(const Picture& source, int sw, int sh, int dw, int dh, int x, int y, int c) {
  const double x0 = static_cast<double>(x) * sw / dw, x1 = static_cast<double>(x + 1) * sw / dw;
  const double y0 = static_cast<double>(y) * sh / dh, y1 = static_cast<double>(y + 1) * sh / dh;
  double sum = 0;
  for (int sy = static_cast<int>(y0); sy < sh && sy < y1; ++sy) {
    const double cover_y = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
    for (int sx = static_cast<int>(x0); sx < sw && sx < x1; ++sx) {
      const double cover_x = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
      sum += cover_x * cover_y * source.value(sx, sy, c);
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

TEST(StretchPixelsTest, AreaFilterIsTheMeanOfTheCoveredSourceArea) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {640, 360, 520, 292},  // the preview's own shrink
      {64, 36, 13, 7},       // uneven shrink, a few source pixels per destination pixel
      {10, 10, 5, 5},        // exactly half
      {7, 5, 23, 17},        // enlarged: parts of one or two source pixels
      {300, 1, 7, 3},        // a single source row
      {1, 1, 9, 4},          // one source pixel everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Picture source(c.sw, c.sh, /*bottom_up=*/true);
    source.Randomise(static_cast<uint32_t>(c.sw * 7 + c.dh));
    Picture out(c.dw, c.dh);
    StretchPixels(source.rows(), {0, 0, c.sw, c.sh}, out.rows(), {0, 0, c.dw, c.dh},
                  StretchFilter::kArea);
    double worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const double expected = AreaMean(source, c.sw, c.sh, c.dw, c.dh, x, y, ch);
          worst = std::max(worst, std::abs(expected - out.value(x, y, ch)));
        }
      }
    }
    // Rounded once at the end, from 14-bit weights on each axis.
    EXPECT_LE(worst, 0.6);
  }
}

TEST(StretchPixelsTest, AFlatAreaKeepsItsColourExactly) {
  for (uint8_t level : {uint8_t{0}, uint8_t{7}, uint8_t{128}, uint8_t{255}}) {
    Picture source(641, 359, false, level);
    Picture out(520, 292);
    StretchPixels(source.rows(), {0, 0, 641, 359}, out.rows(), {0, 0, 520, 292},
                  StretchFilter::kArea);
    for (int y = 0; y < 292; ++y) {
      for (int x = 0; x < 520 * 3; ++x) ASSERT_EQ(out.rows().row(y)[x], level) << x << "," << y;
    }
  }
}

// Rows and colours keep their places: the source's top row is the destination's top row
// whichever way each stores its rows, and blue stays the first byte.
TEST(StretchPixelsTest, RowOrderAndChannelsArePreserved) {
  for (bool source_bottom_up : {false, true}) {
    for (bool destination_bottom_up : {false, true}) {
      Picture source(2, 2, source_bottom_up);
      *source.at(0, 0, 0) = 200;  // blue, top left
      *source.at(1, 1, 2) = 100;  // red, bottom right
      Picture out(4, 4, destination_bottom_up);
      StretchPixels(source.rows(), {0, 0, 2, 2}, out.rows(), {0, 0, 4, 4},
                    StretchFilter::kNearest);
      EXPECT_EQ(out.value(0, 0, 0), 200);
      EXPECT_EQ(out.value(1, 1, 0), 200);
      EXPECT_EQ(out.value(0, 0, 2), 0);
      EXPECT_EQ(out.value(3, 3, 2), 100);
      EXPECT_EQ(out.value(3, 3, 0), 0);
    }
  }
}

TEST(StretchPixelsTest, NearestTakesThePixelUnderEachCentre) {
  Picture source(6, 1);
  for (int x = 0; x < 6; ++x) *source.at(x, 0) = static_cast<uint8_t>(10 * (x + 1));
  Picture out(3, 1);
  StretchPixels(source.rows(), {0, 0, 6, 1}, out.rows(), {0, 0, 3, 1}, StretchFilter::kNearest);
  // Centres at 1, 3 and 5 source pixels.
  EXPECT_EQ(out.value(0, 0), 20);
  EXPECT_EQ(out.value(1, 0), 40);
  EXPECT_EQ(out.value(2, 0), 60);
}

TEST(StretchPixelsTest, OnlyThePartOfTheSourceBoxIsRead) {
  Picture source(8, 8, false, 9);
  for (int y = 2; y < 4; ++y)
    for (int x = 3; x < 6; ++x)
      for (int c = 0; c < 3; ++c) *source.at(x, y, c) = 50;
  Picture out(6, 4);
  StretchPixels(source.rows(), {3, 2, 3, 2}, out.rows(), {0, 0, 6, 4}, StretchFilter::kArea);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 18; ++x) EXPECT_EQ(out.rows().row(y)[x], 50) << x << "," << y;
}

// A destination box reaching past any side of the destination draws exactly the visible part
// of what the whole box would show, and nothing outside the box.
TEST(StretchPixelsTest, ClippingDrawsTheVisiblePartOfTheWholePicture) {
  Picture source(37, 23);
  source.Randomise(5);
  const int w = 29, h = 19;
  // The whole picture at (20, 20) of a large canvas.
  Picture whole(80, 80, false, 0xee);
  StretchPixels(source.rows(), {0, 0, 37, 23}, whole.rows(), {20, 20, w, h},
                StretchFilter::kArea);
  struct Case {
    int x, y;
  };
  const Case cases[] = {{-7, -5}, {10, -3}, {-4, 8}, {12, 6}, {3, 2}, {-28, -18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Picture small(16, 12, true, 0xee);
    StretchPixels(source.rows(), {0, 0, 37, 23}, small.rows(), {c.x, c.y, w, h},
                  StretchFilter::kArea);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= c.x && x < c.x + w && y >= c.y && y < c.y + h;
        for (int ch = 0; ch < 3; ++ch) {
          const uint8_t expected = inside ? whole.value(x - c.x + 20, y - c.y + 20, ch) : 0xee;
          ASSERT_EQ(small.value(x, y, ch), expected) << x << "," << y;
        }
      }
    }
  }
}

// A huge destination box over a small destination: only the visible part is made (making the
// whole box would need gigabytes of weights and fail).
TEST(StretchPixelsTest, AHugeBoxCostsOnlyItsVisiblePart) {
  Picture source(4096, 1);
  for (int x = 0; x < 4096 * 3; ++x) source.rows().row(0)[x] = static_cast<uint8_t>(x % 200);
  Picture out(8, 8, false, 0xee);
  StretchPixels(source.rows(), {0, 0, 4096, 1}, out.rows(), {-(1 << 30), -(1 << 30), 2147483647,
                                                            2147483647},
                StretchFilter::kArea);
  StretchPixels(source.rows(), {0, 0, 4096, 1}, out.rows(), {0, 0, 1, 1}, StretchFilter::kArea);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_NE(out.value(x, y), 0xee) << x << "," << y;
  // The one pixel of the second call is the mean of all 4096 source pixels.
  double sum = 0;
  for (int x = 0; x < 4096; ++x) sum += source.value(x, 0);
  EXPECT_NEAR(out.value(0, 0), sum / 4096, 0.6);
}

}  // namespace
}  // namespace winstub
