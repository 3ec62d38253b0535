#include "service/media/video/render_layout.h"

namespace media {

namespace {

// The camera alone: one portrait cell.
constexpr gfx::Size kSinglePicture(360, 640);
// With played streams the canvas is this wide; the cells share it and a 1280-line column.
constexpr int32_t kSideBySideWidth = 720;
constexpr int32_t kSideBySideHeight = 640;
constexpr int32_t kColumnHeight = 1280;
// A 16:9 camera keeps a landscape cell whatever plays; played pictures then find no room.
constexpr gfx::Size kWidePicture(800, 450);

bool IsSixteenByNine(const gfx::Size& size) {
  return !size.IsEmpty() && int64_t{size.width()} * 9 == int64_t{size.height()} * 16;
}

}  // namespace

RenderLayout ComputeRenderLayout(int32_t played_pictures, const gfx::Size& camera) {
  RenderLayout layout;
  layout.cells = played_pictures > 0 ? played_pictures + 1 : 1;
  if (layout.cells == 1) {
    layout.render_size = kSinglePicture;
    layout.cell_size = kSinglePicture;
  } else {
    layout.render_size = gfx::Size(kSideBySideWidth, kSideBySideHeight);
    layout.cell_size = gfx::Size(kSideBySideWidth / layout.cells, kColumnHeight / layout.cells);
  }
  if (IsSixteenByNine(camera)) {
    layout.render_size = kWidePicture;
    layout.cell_size = kWidePicture;
  }
  return layout;
}

}  // namespace media
