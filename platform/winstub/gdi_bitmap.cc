#include "platform/winstub/gdi_bitmap.h"

#include <cstdint>
#include <limits>
#include <new>

namespace winstub {

std::shared_ptr<GdiBitmap> GdiBitmap::Create(Kind kind, int width, int height, bool bottom_up) {
  if (width <= 0 || height <= 0) return nullptr;
  const int64_t row_bytes = DibRowBytes(width);
  // Compared by division: the product of two 32-bit sides can pass 63 bits.
  if (height > std::numeric_limits<int32_t>::max() / row_bytes) return nullptr;
  const int64_t bytes = row_bytes * height;
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
  if (!bits) return nullptr;
  PixelRows pixels;
  pixels.bits = bits.get();
  pixels.width = width;
  pixels.height = height;
  pixels.row_bytes = static_cast<size_t>(row_bytes);
  pixels.bottom_up = bottom_up;
  return std::shared_ptr<GdiBitmap>(new GdiBitmap(kind, std::move(bits), pixels));
}

GdiBitmap::GdiBitmap(Kind kind, std::unique_ptr<uint8_t[]> bits, const PixelRows& pixels)
    : kind_(kind), bits_(std::move(bits)), pixels_(pixels) {}

BITMAP GdiBitmap::Describe() const {
  BITMAP description = {};
  description.bmWidth = pixels_.width;
  description.bmHeight = pixels_.height;
  // A device-dependent bitmap's rows are counted in whole 16-bit words, a DIB's in 32-bit ones.
  description.bmWidthBytes = static_cast<LONG>(
      kind_ == Kind::kDibSection ? pixels_.row_bytes : (pixels_.width * 3 + 1) & ~1);
  description.bmPlanes = 1;
  description.bmBitsPixel = 24;
  // Only a DIB section's bits are the caller's to reach.
  description.bmBits = kind_ == Kind::kDibSection ? pixels_.bits : nullptr;
  return description;
}

}  // namespace winstub
