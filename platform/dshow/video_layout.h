// How each video subtype of the synthetic camera lays a picture out in memory: the bitmap
// header's compression and bit count, and the bytes of one picture (rows of RGB formats are
// padded to four bytes, as device-independent bitmaps are).
#ifndef PLATFORM_DSHOW_VIDEO_LAYOUT_H_
#define PLATFORM_DSHOW_VIDEO_LAYOUT_H_

#include <cstddef>

#include "platform/com/guid.h"

namespace dshow {

enum class PictureLayout { kNone, kI420, kYuy2, kUyvy, kRgb24, kArgb32, kMjpeg };

struct VideoSubtypeInfo {
  PictureLayout layout = PictureLayout::kNone;  // kNone: listed, but no pictures made
  DWORD compression = 0;                        // biCompression
  WORD bit_count = 0;                           // biBitCount
};

VideoSubtypeInfo DescribeVideoSubtype(const GUID& subtype);

// Bytes per row of the packed layouts (0 for the planar and compressed ones).
size_t RowBytes(PictureLayout layout, int width);
// biSizeImage of a picture; for MJPEG the size of a YUY2 picture, as cameras announce it.
size_t ImageBytes(PictureLayout layout, int width, int height);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_VIDEO_LAYOUT_H_
