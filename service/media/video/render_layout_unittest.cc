#include "service/media/video/render_layout.h"

#include "gtest/gtest.h"

namespace media {
namespace {

struct LayoutCase {
  int32_t played;
  gfx::Size camera;
  RenderLayout expected;
};

TEST(RenderLayoutTest, CellsForTheCameraAndThePlayedStreams) {
  const LayoutCase cases[] = {
      // The camera alone: one portrait cell, the camera stretched into it.
      {0, {640, 480}, {{360, 640}, {360, 640}, 1}},
      {0, {360, 640}, {{360, 640}, {360, 640}, 1}},
      // A 16:9 camera keeps its landscape cell, with or without played streams.
      {0, {1280, 720}, {{800, 450}, {800, 450}, 1}},
      {1, {1280, 720}, {{800, 450}, {800, 450}, 2}},
      {2, {640, 360}, {{800, 450}, {800, 450}, 3}},
      // Side by side on a 720-pixel canvas.
      {1, {640, 480}, {{720, 640}, {360, 640}, 2}},
      {2, {640, 480}, {{720, 640}, {240, 426}, 3}},
      {3, {640, 480}, {{720, 640}, {180, 320}, 4}},
      // Nearly 16:9 is not 16:9.
      {1, {1280, 721}, {{720, 640}, {360, 640}, 2}},
      // A camera without a size is not taken for 16:9 (0 x 9 = 0 x 16).
      {0, {0, 0}, {{360, 640}, {360, 640}, 1}},
      // A negative count is no played stream.
      {-3, {640, 480}, {{360, 640}, {360, 640}, 1}},
  };
  for (const LayoutCase& c : cases) {
    const RenderLayout layout = ComputeRenderLayout(c.played, c.camera);
    EXPECT_EQ(layout, c.expected) << c.played << " played, camera " << c.camera.width() << "x"
                                  << c.camera.height() << ": got " << layout.render_size.width()
                                  << "x" << layout.render_size.height() << " cells "
                                  << layout.cell_size.width() << "x"
                                  << layout.cell_size.height() << " n=" << layout.cells;
  }
}

TEST(RenderLayoutTest, ManyStreamsGiveCellsThatStillFitTheCanvas) {
  for (int32_t played = 1; played < 800; ++played) {
    const RenderLayout layout = ComputeRenderLayout(played, gfx::Size(640, 480));
    ASSERT_LE(int64_t{layout.cell_size.width()} * layout.cells, layout.render_size.width());
    ASSERT_GE(layout.cell_size.width(), 0);
  }
}

}  // namespace
}  // namespace media
