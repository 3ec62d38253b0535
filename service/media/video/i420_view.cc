/*
 * Computes where the Y, U and V planes of an I420 picture start inside a Buffer, copying nothing,
 * so the buffer must outlive the view. A buffer that is missing or too short gives an empty view.
 */
#include "service/media/video/i420_view.h"

#include "service/media/base/size.h"
#include "service/media/base/video_frame.h"

namespace media {

I420View I420View::OfPackedBuffer(const Buffer& buffer, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || buffer.data() == nullptr ||
      buffer.size() < VideoFrame::AllocationSize(VideoFrame::I420, gfx::Size(width, height)))
    return {};
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  uint8_t* data = buffer.data();
  // U takes a quarter of the luma area, so V starts at 5/4 of it: for 360 x 640, at 288000.
  return {data, data + area, data + area * 5 / 4, width, width / 2, width, height};
}

uint32_t I420View::TightSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t luma = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Odd sides round up: 3 x 3 needs 9 + 2 x 4 = 17 bytes.
  const uint64_t chroma = static_cast<uint64_t>((width + 1) / 2) * ((height + 1) / 2);
  const uint64_t total = luma + 2 * chroma;
  // A total beyond 32 bits also gives 0, which OfTightBuffer refuses.
  return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

I420View I420View::OfTightBuffer(const Buffer& buffer, int32_t width, int32_t height) {
  const uint32_t needed = TightSize(width, height);
  if (needed == 0 || buffer.data() == nullptr || buffer.size() < needed) return {};
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  uint8_t* data = buffer.data();
  return {data, data + luma, data + luma + chroma, width, (width + 1) / 2, width, height};
}

}  // namespace media
