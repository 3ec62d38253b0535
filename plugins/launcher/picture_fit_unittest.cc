#include "plugins/launcher/picture_fit.h"

#include <climits>

#include "gtest/gtest.h"

namespace launcher {
namespace {

TEST(FitPictureToViewTest, AspectKeptAndBothSidesCutToMultiplesOfFour) {
  struct Case {
    int bw, bh, w, h;
    PictureSize drawn;
  };
  const Case cases[] = {
      // Wider than the view, lower: the view's width; 520 * 360 / 640 = 292.5 -> 292.
      {640, 360, 520, 390, {520, 292}},
      // Larger both ways: the side that limits wins (the width: 520 * 720 / 1280 = 292.5).
      {1280, 720, 520, 390, {520, 292}},
      {720, 1280, 520, 390, {216, 388}},
      // Smaller both ways: stretched up until one side meets the view.
      {160, 90, 520, 390, {520, 292}},
      {90, 160, 520, 390, {216, 388}},
      // Narrower but as tall or taller: the view's height; 390 * 300 / 400 = 292.5 -> 292.
      {300, 400, 520, 390, {292, 388}},
      {300, 390, 520, 390, {300, 388}},
      // Wider (or as wide) but lower: the view's width.
      {520, 100, 520, 390, {520, 100}},
      {1000, 50, 520, 390, {520, 24}},
      // The same size: the picture's own, cut to multiples of 4.
      {522, 391, 522, 391, {520, 388}},
      // Extremes: a 1-pixel-high strip is cut to nothing; a huge view does not overflow.
      {4096, 1, 520, 390, {520, 0}},
      {4096, 4096, INT_MAX, INT_MAX, {INT_MAX & ~3, INT_MAX & ~3}},
      {1, 4096, INT_MAX, 8, {0, 8}},
      {640, 360, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " in " << c.w << "x" << c.h);
    EXPECT_EQ(FitPictureToView(c.bw, c.bh, c.w, c.h), c.drawn);
  }
}

}  // namespace
}  // namespace launcher
