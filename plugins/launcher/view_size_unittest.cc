#include "plugins/launcher/view_size.h"

#include <climits>

#include "gtest/gtest.h"

namespace launcher {
namespace {

TEST(FitViewRectTest, RoundsTheWidthUpAndClampsEachOrientationToItsLimits) {
  struct Case {
    RECT in;
    RECT out;
  };
  const Case cases[] = {
      {{0, 0, 521, 391}, {0, 0, 524, 391}},
      {{0, 0, 520, 390}, {0, 0, 520, 390}},
      {{0, 0, 100, 100}, {0, 0, 320, 240}},
      // 9:16 is portrait and keeps its own limits.
      {{0, 0, 360, 640}, {0, 0, 360, 640}},
      {{0, 0, 2160, 3840}, {0, 0, 1080, 1920}},
      {{0, 0, 144, 256}, {0, 0, 270, 480}},
      // 270 rounds to 272, which is no longer 9:16: the landscape limits apply.
      {{0, 0, 270, 480}, {0, 0, 320, 480}},
      {{0, 0, 5000, 5000}, {0, 0, 1200, 900}},
      // Left and top stay; only the size is fitted.
      {{10, 20, 531, 411}, {10, 20, 534, 411}},
      {{-50, -60, 600, 500}, {-50, -60, 602, 500}},
      // An upside-down rectangle gets the smallest size.
      {{100, 100, 0, 0}, {100, 100, 420, 340}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.left << "," << c.in.top << "," << c.in.right << ","
                                    << c.in.bottom);
    EXPECT_EQ(FitViewRect(c.in), c.out);
  }
}

TEST(FitViewRectTest, ExtremeCoordinatesDoNotOverflow) {
  const RECT fitted = FitViewRect({INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX});
  EXPECT_EQ(fitted.right, INT_MAX);
  EXPECT_EQ(fitted.bottom, INT_MAX);
  const RECT wide = FitViewRect({INT_MIN, 0, INT_MAX, 300});
  EXPECT_EQ(wide.right, INT_MIN + 1200);
  EXPECT_EQ(wide.bottom, 300);
}

}  // namespace
}  // namespace launcher
