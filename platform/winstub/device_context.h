#ifndef PLATFORM_WINSTUB_DEVICE_CONTEXT_H_
#define PLATFORM_WINSTUB_DEVICE_CONTEXT_H_

#include <atomic>
#include <memory>

#include "platform/winstub/gdi_api.h"
#include "platform/winstub/gdi_bitmap.h"
#include "platform/winstub/gdi_object.h"

namespace winstub {

// One device context: the screen's (from GetDC, without pixels), a window's (from GetDC or
// BeginPaint, drawing into and read from the window's pixels) or a memory DC, which draws into
// the bitmap selected into it.
class DeviceContext : public GdiObject {
 public:
  enum class Kind { kScreen, kWindow, kMemory };

  explicit DeviceContext(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }

  std::atomic<COLORREF> background{RGB(255, 255, 255)};
  std::atomic<int> stretch_mode{BLACKONWHITE};

  // The selected bitmap of a memory DC, or a window's pixels (null for a window without
  // any). Guarded by GdiObjectTable's lock.
  HGDIOBJ selected_handle = nullptr;
  std::shared_ptr<GdiBitmap> selected;

 private:
  const Kind kind_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_DEVICE_CONTEXT_H_
