/*
 * Maps a subtype to its memory layout and header fields, then computes sizes from the layout.
 * ImageBytes builds on RowBytes for all but I420, whose three planes have no single row size.
 */
#include "platform/dshow/video_layout.h"

#include "platform/dshow/dshow_guids.h"

namespace dshow {

VideoSubtypeInfo DescribeVideoSubtype(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_I420) return {PictureLayout::kI420, MAKEFOURCC('I', '4', '2', '0'), 12};
  if (subtype == MEDIASUBTYPE_IYUV) return {PictureLayout::kI420, MAKEFOURCC('I', 'Y', 'U', 'V'), 12};
  if (subtype == MEDIASUBTYPE_YUY2) return {PictureLayout::kYuy2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16};
  if (subtype == MEDIASUBTYPE_UYVY) return {PictureLayout::kUyvy, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16};
  // HDYC shares the byte order of UYVY and differs here in its code alone.
  if (subtype == MEDIASUBTYPE_HDYC) return {PictureLayout::kUyvy, MAKEFOURCC('H', 'D', 'Y', 'C'), 16};
  if (subtype == MEDIASUBTYPE_RGB24) return {PictureLayout::kRgb24, BI_RGB, 24};
  if (subtype == MEDIASUBTYPE_ARGB32) return {PictureLayout::kArgb32, BI_RGB, 32};
  if (subtype == MEDIASUBTYPE_MJPG) return {PictureLayout::kMjpeg, MAKEFOURCC('M', 'J', 'P', 'G'), 24};
  if (subtype == MEDIASUBTYPE_H264) return {PictureLayout::kNone, MAKEFOURCC('H', '2', '6', '4'), 24};
  // An unknown subtype is announced with its FOURCC field as the compression.
  return {PictureLayout::kNone, subtype.Data1, 16};
}

size_t RowBytes(PictureLayout layout, int width) {
  const size_t w = static_cast<size_t>(width);
  switch (layout) {
    case PictureLayout::kYuy2:
    case PictureLayout::kUyvy:
      // Two pixels share four bytes, so an odd width is rounded up to a whole pair: 321 gives 644.
      return (w + 1) / 2 * 4;
    case PictureLayout::kRgb24:
      // Rounds up to a multiple of four: 321 pixels take 963 bytes, padded to 964.
      return (w * 3 + 3) / 4 * 4;
    case PictureLayout::kArgb32:
      return w * 4;
    default:
      return 0;
  }
}

size_t ImageBytes(PictureLayout layout, int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  switch (layout) {
    case PictureLayout::kI420:
      // Chroma sizes round up, as in TestPattern: 321x241 takes 77361 + 2 * 161 * 121 = 116323
      // bytes.
      return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case PictureLayout::kMjpeg:
    case PictureLayout::kNone:
      // RowBytes gives 0 for these layouts, so the YUY2 row stands in: 640x480 yields 614400.
      return RowBytes(PictureLayout::kYuy2, width) * h;
    default:
      return RowBytes(layout, width) * h;
  }
}

}  // namespace dshow
