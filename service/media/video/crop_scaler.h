// Cuts the largest centred region with the output's aspect ratio out of the capture picture
// and scales it to the output size (libyuv, bilinear). A capture already of the output size
// goes on as it is.
#ifndef SERVICE_MEDIA_VIDEO_CROP_SCALER_H_
#define SERVICE_MEDIA_VIDEO_CROP_SCALER_H_

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/rect.h"
#include "service/media/base/size.h"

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
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_CROP_SCALER_H_
