#ifndef PLATFORM_WINSTUB_PIXEL_ROWS_H_
#define PLATFORM_WINSTUB_PIXEL_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace winstub {

// 24-bit pixels (B, G, R) in rows of `row_bytes` each, stored top-down or, as DIBs usually
// are, bottom-up. Row 0 is the top row of the picture either way.
struct PixelRows {
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::size_t row_bytes = 0;
  bool bottom_up = false;

  std::uint8_t* row(int y) const {
    const std::size_t stored = bottom_up ? static_cast<std::size_t>(height - 1 - y)
                                         : static_cast<std::size_t>(y);
    return bits + stored * row_bytes;
  }
};

// A rectangle by its corner and size.
struct PixelBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Bytes in one DIB row of `width` 24-bit pixels, padded to 4 bytes.
inline std::int64_t DibRowBytes(std::int64_t width) { return (width * 3 + 3) & ~std::int64_t{3}; }

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PIXEL_ROWS_H_
