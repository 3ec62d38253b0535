#ifndef PLATFORM_WINSTUB_GDI_BITMAP_H_
#define PLATFORM_WINSTUB_GDI_BITMAP_H_

#include <memory>

#include "platform/winstub/gdi_api.h"
#include "platform/winstub/gdi_object.h"
#include "platform/winstub/pixel_rows.h"

namespace winstub {

// The pixels of one bitmap: 24 bits each, in DIB rows (padded to 4 bytes), zero-filled at
// first. A device-dependent bitmap keeps them top-down; a DIB section as its header says.
class GdiBitmap : public GdiObject {
 public:
  enum class Kind { kDeviceDependent, kDibSection, kStock };

  // Null when width or height is not positive or the rows would take 2 GiB or more, or when
  // the memory cannot be had.
  static std::shared_ptr<GdiBitmap> Create(Kind kind, int width, int height, bool bottom_up);

  Kind kind() const { return kind_; }
  const PixelRows& pixels() const { return pixels_; }
  // GetObject's answer.
  BITMAP Describe() const;

  // Whether the bitmap is selected into a DC (at most one). Guarded by GdiObjectTable's lock.
  bool selected = false;

 private:
  GdiBitmap(Kind kind, std::unique_ptr<uint8_t[]> bits, const PixelRows& pixels);

  const Kind kind_;
  const std::unique_ptr<uint8_t[]> bits_;
  const PixelRows pixels_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_GDI_BITMAP_H_
