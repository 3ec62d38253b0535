/*
 * Move-only ownership of an HBITMAP: a move takes the handle with std::exchange and leaves null
 * behind, so two wrappers never delete the same bitmap, and assignment and destruction both
 * release through reset.
 */
#ifndef PLATFORM_WINSTUB_SCOPED_BITMAP_H_
#define PLATFORM_WINSTUB_SCOPED_BITMAP_H_

#include <utility>

#include "platform/winstub/gdi_api.h"

namespace winstub {

// Owns one bitmap and deletes it when it goes.
class ScopedBitmap {
 public:
  ScopedBitmap() = default;
  explicit ScopedBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
  ScopedBitmap(ScopedBitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}
  ScopedBitmap& operator=(ScopedBitmap&& other) noexcept {
    if (this != &other) reset(std::exchange(other.bitmap_, nullptr));
    return *this;
  }
  ScopedBitmap(const ScopedBitmap&) = delete;
  ScopedBitmap& operator=(const ScopedBitmap&) = delete;
  ~ScopedBitmap() { reset(); }

  HBITMAP get() const { return bitmap_; }
  explicit operator bool() const { return bitmap_ != nullptr; }
  // Deletes the old handle before storing the new one, so `bitmap` must not be the handle already
  // held.
  void reset(HBITMAP bitmap = nullptr) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
  }

 private:
  HBITMAP bitmap_ = nullptr;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_SCOPED_BITMAP_H_
