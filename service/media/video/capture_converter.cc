/*
 * Turns camera samples into I420 pictures of one fixed even size. The constructor settles the
 * format code, the row width and the buffer pool, and each conversion then only reads them. A
 * sample passes the format and length checks first, then gets a buffer from the pool, and libyuv
 * writes the three planes straight into it.
 */
#include "service/media/video/capture_converter.h"

#include "base/logging.h"
#include "libyuv/convert.h"
#include "libyuv/video_common.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/video/i420_picture.h"

namespace media {

namespace {

// Convert() tests for this value before all else, so libyuv is not called with it.
constexpr uint32_t kNoFourcc = 0xFFFFFFFF;
// A picture is scaled and dropped before the next comes; the deinterlacer keeps two.
constexpr size_t kIdleConvertedPictures = 2;

// The unknown format gives kNoFourcc quietly, while a number outside the list also trips the check
// below.
uint32_t FourccOf(int32_t pixel_format) {
  switch (pixel_format) {
    case PIXEL_FORMAT_UNKNOWN:
      return kNoFourcc;
    case PIXEL_FORMAT_I420:
      return libyuv::FOURCC_I420;
    case PIXEL_FORMAT_YUY2:
      return libyuv::FOURCC_YUY2;
    case PIXEL_FORMAT_UYVY:
      return libyuv::FOURCC_UYVY;
    case PIXEL_FORMAT_RGB24:
      return libyuv::FOURCC_24BG;
    case PIXEL_FORMAT_ARGB:
      return libyuv::FOURCC_ARGB;
    case PIXEL_FORMAT_MJPEG:
      return libyuv::FOURCC_MJPG;
    case PIXEL_FORMAT_NV21:
      return libyuv::FOURCC_NV21;
    case PIXEL_FORMAT_YV12:
      return libyuv::FOURCC_YV12;
  }
  DCHECK(false);
  return kNoFourcc;
}

// The formats whose conversion needs even sides.
bool NeedsEvenSides(int32_t pixel_format) {
  switch (pixel_format) {
    case PIXEL_FORMAT_I420:
    case PIXEL_FORMAT_YUY2:
    case PIXEL_FORMAT_UYVY:
    case PIXEL_FORMAT_NV21:
    case PIXEL_FORMAT_YV12:
      return true;
  }
  return false;
}

bool IsBottomUp(int32_t pixel_format) {
  return pixel_format == PIXEL_FORMAT_RGB24 || pixel_format == PIXEL_FORMAT_ARGB;
}

}  // namespace

// The chopped column is added back to get the row length: 640 plus 1 makes rows of 641 pixels. The
// chopped row is only checked, not stored.
CaptureConverter::CaptureConverter(int32_t pixel_format, const gfx::Size& even_size,
                                   int chopped_width, int chopped_height)
    : pixel_format_(pixel_format),
      fourcc_(FourccOf(pixel_format)),
      even_size_(even_size),
      source_width_(even_size.width() + chopped_width),
      pool_(new PictureBufferPool(kIdleConvertedPictures)) {
  // Checked once for the capture, not for every picture: the result would be the same.
  if (NeedsEvenSides(pixel_format)) DCHECK(!chopped_width && !chopped_height);
}

// static
size_t CaptureConverter::RequiredBytes(int32_t pixel_format, int source_width,
                                       int source_height) {
  // Must come before the casts, since a negative side would become a huge size_t.
  if (source_width <= 0 || source_height <= 0) return 0;
  const size_t width = static_cast<size_t>(source_width);
  const size_t height = static_cast<size_t>(source_height);
  const size_t half_width = (width + 1) / 2, half_height = (height + 1) / 2;
  switch (pixel_format) {
    case PIXEL_FORMAT_I420:
    case PIXEL_FORMAT_YV12:
    case PIXEL_FORMAT_NV21:  // Its interleaved chroma rows are as long as the two planes'.
      return width * height + 2 * half_width * half_height;
    case PIXEL_FORMAT_YUY2:
    case PIXEL_FORMAT_UYVY:
      // Two pixels share four bytes, so a row of 641 pixels takes 321 pairs, or 1284 bytes.
      return 4 * half_width * height;
    case PIXEL_FORMAT_RGB24:
      return 3 * width * height;
    case PIXEL_FORMAT_ARGB:
      return 4 * width * height;
  }
  return 0;
}

scoped_refptr<Buffer> CaptureConverter::Convert(const Buffer& sample) const {
  if (fourcc_ == kNoFourcc || !sample.data() || even_size_.IsEmpty()) return nullptr;
  // Full camera width but even height: ARGB at 641x481 needs 4 * 641 * 480 = 1230720 bytes. For
  // MJPEG the bound is 0, so a sample of whatever length passes on to the decoder.
  if (sample.size() < RequiredBytes(pixel_format_, source_width_, even_size_.height()))
    return nullptr;
  scoped_refptr<Buffer> picture = NewI420(even_size_, pool_.get());
  const scoped_refptr<VideoFrame> frame = WrapI420(picture, even_size_);
  if (!frame) return nullptr;
  const int height = even_size_.height();
  // Only the source height carries the minus sign, which makes libyuv flip the picture; the crop
  // height stays positive. Cropping from 0, 0 to the even width drops the odd column.
  const int result = libyuv::ConvertToI420(
      sample.data(), sample.size(), frame->data(VideoFrame::kYPlane),
      frame->stride(VideoFrame::kYPlane), frame->data(VideoFrame::kUPlane),
      frame->stride(VideoFrame::kUPlane), frame->data(VideoFrame::kVPlane),
      frame->stride(VideoFrame::kVPlane), 0, 0, source_width_,
      IsBottomUp(pixel_format_) ? -height : height, even_size_.width(), height, libyuv::kRotate0,
      fourcc_);
  return result == 0 ? picture : nullptr;
}

}  // namespace media
