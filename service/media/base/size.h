// A width and height in pixels. Like the kit's geometry type, a size is never negative: a
// negative value is held as 0, so the plane sizes and offsets computed from it stay in range.
#ifndef SERVICE_MEDIA_BASE_SIZE_H_
#define SERVICE_MEDIA_BASE_SIZE_H_

#include <cstdint>

namespace gfx {

class Size {
 public:
  constexpr Size() = default;
  constexpr Size(int32_t width, int32_t height) : width_(Clamp(width)), height_(Clamp(height)) {}

  constexpr int32_t width() const { return width_; }
  constexpr int32_t height() const { return height_; }
  void set_width(int32_t width) { width_ = Clamp(width); }
  void set_height(int32_t height) { height_ = Clamp(height); }
  void SetSize(int32_t width, int32_t height) {
    set_width(width);
    set_height(height);
  }
  // In 64 bits: the product of two 32-bit sides does not fit in 32.
  constexpr int64_t GetArea() const { return static_cast<int64_t>(width_) * height_; }
  constexpr bool IsEmpty() const { return width_ == 0 || height_ == 0; }

  friend constexpr bool operator==(const Size&, const Size&) = default;

 private:
  static constexpr int32_t Clamp(int32_t value) { return value < 0 ? 0 : value; }

  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace gfx

#endif  // SERVICE_MEDIA_BASE_SIZE_H_
