// A rectangle of pixels: its origin may be anywhere, its size is never negative (see size.h).
#ifndef SERVICE_MEDIA_BASE_RECT_H_
#define SERVICE_MEDIA_BASE_RECT_H_

#include <cstdint>

#include "service/media/base/size.h"

namespace gfx {

class Rect {
 public:
  constexpr Rect() = default;
  constexpr Rect(int32_t x, int32_t y, int32_t width, int32_t height)
      : x_(x), y_(y), size_(width, height) {}
  constexpr explicit Rect(const Size& size) : size_(size) {}

  constexpr int32_t x() const { return x_; }
  constexpr int32_t y() const { return y_; }
  constexpr int32_t width() const { return size_.width(); }
  constexpr int32_t height() const { return size_.height(); }
  constexpr const Size& size() const { return size_; }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
  Size size_;
};

}  // namespace gfx

#endif  // SERVICE_MEDIA_BASE_RECT_H_
