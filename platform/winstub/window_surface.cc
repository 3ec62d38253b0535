/*
 * Keeps a window's pixels, size and single pending update rectangle in step under one lock.
 * Invalidate grows the rectangle, IsInvalid tests it, and Validate hands it over and resets it in
 * one step, so an Invalidate from another thread lands either before or after, never in between.
 */
#include "platform/winstub/window_surface.h"

#include <algorithm>

namespace winstub {

namespace {

bool IsEmpty(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// Rectangles that do not meet give an inverted result, which IsEmpty recognises: sides 0..10 and
// 20..30 give 20..10.
RECT Intersection(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; the update area is kept as one rectangle.
RECT Union(const RECT& a, const RECT& b) {
  // An empty rectangle must stay out of the min and max: {0, 0, 0, 0} with {50, 50, 60, 60} would
  // otherwise become {0, 0, 60, 60}.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

void WindowSurface::Resize(int width, int height) {
  // Made outside the lock: a large window's pixels take a while to clear.
  std::shared_ptr<GdiBitmap> pixels =
      GdiBitmap::Create(GdiBitmap::Kind::kDeviceDependent, width, height, /*bottom_up=*/false);
  std::lock_guard<std::mutex> hold(lock_);
  pixels_ = std::move(pixels);
  // Without pixels the size is 0 by 0, so the update area empties as well and Invalidate returns
  // false until a later Resize succeeds.
  width_ = pixels_ ? width : 0;
  height_ = pixels_ ? height : 0;
  update_ = Intersection(update_, {0, 0, width_, height_});
  if (IsEmpty(update_)) update_ = {0, 0, 0, 0};
}

RECT WindowSurface::ClientRect() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {0, 0, width_, height_};
}

// The caller's reference keeps this bitmap alive even if a Resize swaps in another one meanwhile.
std::shared_ptr<GdiBitmap> WindowSurface::pixels() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pixels_;
}

bool WindowSurface::Invalidate(const RECT* rect, bool erase) {
  std::lock_guard<std::mutex> hold(lock_);
  const RECT client = {0, 0, width_, height_};
  const RECT added = rect ? Intersection(*rect, client) : client;
  if (IsEmpty(added)) return false;
  update_ = Union(update_, added);
  erase_ = erase_ || erase;
  return true;
}

bool WindowSurface::IsInvalid() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !IsEmpty(update_);
}

RECT WindowSurface::Validate(bool* erase) {
  std::lock_guard<std::mutex> hold(lock_);
  const RECT update = update_;
  if (erase) *erase = erase_;
  update_ = {0, 0, 0, 0};
  erase_ = false;
  return update;
}

}  // namespace winstub
