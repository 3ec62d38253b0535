// Cuts the largest centred region with the output's aspect ratio out of the capture picture
// and scales it to the output size (libyuv's bilinear filter; where libyuv takes its general
// road down, the same bytes come from BilinearPlaneScaler). A capture already of the output
// size goes on as it is.
#ifndef SERVICE_MEDIA_VIDEO_CROP_SCALER_H_
#define SERVICE_MEDIA_VIDEO_CROP_SCALER_H_

#include <optional>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/rect.h"
#include "service/media/base/size.h"
#include "service/media/video/bilinear_plane_scaler.h"
#include "service/media/video/picture_buffer_pool.h"

namespace media {

class CropScaler {
 public:
  CropScaler(const gfx::Size& source, const gfx::Size& output);

  // The scaled picture (the input itself when the sizes agree), or null when it cannot be
  // made: a buffer too small for the source size, no output buffer (a zero output size among
  // them) or a failed scale.
  scoped_refptr<Buffer> Scale(const scoped_refptr<Buffer>& picture) const;

  // The region of the source that is scaled.
  const gfx::Rect& crop() const { return crop_; }

 private:
  const gfx::Size source_;
  const gfx::Size output_;
  gfx::Rect crop_;
  // Both set, or neither (libyuv scales the picture).
  std::optional<BilinearPlaneScaler> luma_;
  std::optional<BilinearPlaneScaler> chroma_;
  // The scaled pictures' storage: the video processor's output, which the encoder's backlog
  // and the preview hold while they wait for their threads.
  const scoped_refptr<PictureBufferPool> pool_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_CROP_SCALER_H_
