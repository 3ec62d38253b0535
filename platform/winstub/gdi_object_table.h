#ifndef PLATFORM_WINSTUB_GDI_OBJECT_TABLE_H_
#define PLATFORM_WINSTUB_GDI_OBJECT_TABLE_H_

#include <map>
#include <memory>
#include <mutex>

#include "platform/winstub/device_context.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/gdi_bitmap.h"
#include "platform/winstub/gdi_object.h"

namespace winstub {

// The GDI handles of this process, and which bitmap is selected into which DC. A handle value
// is never reused, so a deleted one stays invalid instead of naming a later object. One lock
// guards the table and every selection, so a bitmap is never selected into two DCs and never
// deleted while selected.
class GdiObjectTable {
 public:
  static GdiObjectTable& Get();

  HGDIOBJ Add(std::shared_ptr<GdiObject> object);
  // A new memory DC with the stock bitmap selected.
  HDC AddMemoryDC();
  std::shared_ptr<GdiObject> Find(HGDIOBJ handle) const;
  template <class T>
  std::shared_ptr<T> FindAs(HGDIOBJ handle) const {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }

  // Selects the bitmap `handle` into `dc` and answers the handle selected before; null when
  // the bitmap is selected into another DC.
  HGDIOBJ Select(DeviceContext* dc, HGDIOBJ handle, const std::shared_ptr<GdiBitmap>& bitmap);
  // The bitmap that drawing into `dc` reaches: null for the screen and the stock bitmap.
  std::shared_ptr<GdiBitmap> DrawingTarget(const DeviceContext& dc) const;
  // The bitmap a blit from `dc` reads: the selected one, stock included; null for the screen.
  std::shared_ptr<GdiBitmap> BlitSource(const DeviceContext& dc) const;

  // False when `handle` is no bitmap or is selected into a DC; the stock bitmap stays.
  bool DeleteBitmap(HGDIOBJ handle);
  // Removes a DC of that kind, releasing the bitmap selected into it; false for any other
  // handle.
  bool DeleteDC(HDC handle, DeviceContext::Kind kind);

  // DCs and bitmaps held, the stock bitmap not counted.
  size_t Count() const;

 private:
  GdiObjectTable();

  mutable std::mutex lock_;
  ULONG_PTR next_;                                             // guarded by lock_
  std::map<ULONG_PTR, std::shared_ptr<GdiObject>> objects_;  // guarded by lock_
  const std::shared_ptr<GdiBitmap> stock_bitmap_;
  const HGDIOBJ stock_handle_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_GDI_OBJECT_TABLE_H_
