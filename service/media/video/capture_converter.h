// Converts one captured picture, in whatever pixel format the camera delivers, to an I420
// picture of the even capture size with libyuv. A camera of odd width or height loses its last
// column or row: rows are read at the camera's full width, and the last row is left unread.
// RGB24 and ARGB pictures are device-independent bitmaps, stored bottom-up.
//
// libyuv reads a picture by its width and height, not by the sample's length, so a sample
// shorter than its format needs is refused before it is read, as is anything that does not
// convert (a broken JPEG, a format without a conversion).
#ifndef SERVICE_MEDIA_VIDEO_CAPTURE_CONVERTER_H_
#define SERVICE_MEDIA_VIDEO_CAPTURE_CONVERTER_H_

#include <cstddef>
#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/size.h"
#include "service/media/video/picture_buffer_pool.h"

namespace media {

class CaptureConverter {
 public:
  // `pixel_format` is a VideoPixelFormat number; `even_size` the capture size made even, with
  // the column and row that were chopped off to make it so.
  CaptureConverter(int32_t pixel_format, const gfx::Size& even_size, int chopped_width,
                   int chopped_height);

  // The converted picture, or null when the sample is refused or does not convert.
  scoped_refptr<Buffer> Convert(const Buffer& sample) const;

  // The bytes libyuv reads from a picture of the format at that size; 0 for MJPEG, whose
  // length the decoder checks itself.
  static size_t RequiredBytes(int32_t pixel_format, int source_width, int source_height);

  // libyuv's FourCC for the format (0xFFFFFFFF when there is none).
  uint32_t fourcc() const { return fourcc_; }

 private:
  const int32_t pixel_format_;
  const uint32_t fourcc_;
  const gfx::Size even_size_;
  const int source_width_;  // The camera's width: rows are this long.
  // The converted pictures' storage: each goes once scaled (or deinterlaced, which keeps the
  // two before it).
  const scoped_refptr<PictureBufferPool> pool_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_CAPTURE_CONVERTER_H_
