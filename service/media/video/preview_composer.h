// Makes one finished preview picture: the camera picture in the first cell and the played
// pictures in the cells to its right, each stretched to the cell with libyuv's box filter and
// converted to 24-bit rows (B, G, R) stored bottom-up, as the plug-in paints them.
#ifndef SERVICE_MEDIA_VIDEO_PREVIEW_COMPOSER_H_
#define SERVICE_MEDIA_VIDEO_PREVIEW_COMPOSER_H_

#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/video/i420_view.h"
#include "service/media/video/picture_buffer_pool.h"
#include "service/media/video/render_layout.h"

namespace media {

class PreviewComposer {
 public:
  PreviewComposer();
  ~PreviewComposer();
  PreviewComposer(const PreviewComposer&) = delete;
  PreviewComposer& operator=(const PreviewComposer&) = delete;

  // layout.render_size.width() x layout.cell_size.height() pixels of 3 bytes; null when the
  // camera picture cannot be scaled or converted (logged). `played` in cell order; a cell
  // that would not lie wholly inside the picture is not drawn, and a played picture that
  // cannot be converted leaves its cell black.
  scoped_refptr<Buffer> Compose(const I420View& camera, const std::vector<I420View>& played,
                                const RenderLayout& layout);

 private:
  // The picture stretched to the cell, in scaled_ (or the picture itself at the cell's size);
  // `result` gets libyuv's answer.
  I420View FitToCell(const I420View& picture, const gfx::Size& cell, int* result);

  // Reused from picture to picture: the scaled copy of one cell.
  std::vector<uint8_t> scaled_;
  // The finished pictures' storage: each comes back once the delegate has handed it over.
  const scoped_refptr<PictureBufferPool> finished_pool_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_PREVIEW_COMPOSER_H_
