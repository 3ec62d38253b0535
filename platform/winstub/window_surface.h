#ifndef PLATFORM_WINSTUB_WINDOW_SURFACE_H_
#define PLATFORM_WINSTUB_WINDOW_SURFACE_H_

#include <memory>
#include <mutex>

#include "platform/winstub/gdi_bitmap.h"
#include "platform/winstub/win_types.h"

namespace winstub {

// The client area of a window that is not message-only: its size, the part of it that needs
// painting, and its pixels (24 bits, top-down), which every DC of the window draws into and
// reads from. There is no screen to compose windows on: each window keeps pixels of its own,
// and a window's place in its parent does not change them. Any thread may invalidate, draw or
// read; the lock guards the fields, and one DC draws at a time, as on Windows.
class WindowSurface {
 public:
  WindowSurface() = default;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // New pixels of the size, black; none when a side is not positive. The update area is cut
  // to the new client area.
  void Resize(int width, int height);
  // (0, 0, width, height).
  RECT ClientRect() const;
  // Null for a window without pixels.
  std::shared_ptr<GdiBitmap> pixels() const;

  // Adds `rect` (null: the whole client area), cut to the client area, to the update area;
  // false when nothing of it lies inside.
  bool Invalidate(const RECT* rect, bool erase);
  bool IsInvalid() const;
  // The update area (empty when there is none) and whether it asked for erasing; the window is
  // valid afterwards.
  RECT Validate(bool* erase);

 private:
  mutable std::mutex lock_;
  int width_ = 0;                       // guarded by lock_
  int height_ = 0;                      // guarded by lock_
  RECT update_ = {0, 0, 0, 0};          // guarded by lock_; empty while valid
  bool erase_ = false;                  // guarded by lock_
  std::shared_ptr<GdiBitmap> pixels_;  // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_SURFACE_H_
