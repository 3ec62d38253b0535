// Where the preview puts its pictures: the camera picture alone fills a portrait cell (or the
// landscape one for a 16:9 camera); with played streams the cells stand side by side on a
// canvas 720 pixels wide, the camera in the first.
#ifndef SERVICE_MEDIA_VIDEO_RENDER_LAYOUT_H_
#define SERVICE_MEDIA_VIDEO_RENDER_LAYOUT_H_

#include <cstdint>

#include "service/media/base/size.h"

namespace media {

struct RenderLayout {
  // The finished picture is render_size.width() x cell_size.height().
  gfx::Size render_size;
  gfx::Size cell_size;
  // The camera's cell and one per played stream that has a picture.
  int32_t cells = 1;

  friend bool operator==(const RenderLayout&, const RenderLayout&) = default;
};

// The layout for `played_pictures` streams beside a camera picture of `camera` size.
RenderLayout ComputeRenderLayout(int32_t played_pictures, const gfx::Size& camera);

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_RENDER_LAYOUT_H_
