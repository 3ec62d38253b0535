// The planes of one I420 picture, wherever they live.
#ifndef SERVICE_MEDIA_VIDEO_I420_VIEW_H_
#define SERVICE_MEDIA_VIDEO_I420_VIEW_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

struct I420View {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int32_t y_stride = 0;
  int32_t uv_stride = 0;
  int32_t width = 0;
  int32_t height = 0;

  // Over a packed picture of `width` x `height` in `buffer` (Y with stride width, then U and
  // V with stride width / 2); all null when the buffer is shorter than such a picture.
  static I420View OfPackedBuffer(const Buffer& buffer, int32_t width, int32_t height);
  // Over a picture whose planes have the strides an odd side needs: Y width, U and V
  // (width + 1) / 2, each plane right after the other.
  static I420View OfTightBuffer(const Buffer& buffer, int32_t width, int32_t height);
  // The bytes OfTightBuffer needs; 0 for an empty side.
  static uint32_t TightSize(int32_t width, int32_t height);

  bool IsEmpty() const { return y == nullptr; }
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_I420_VIEW_H_
