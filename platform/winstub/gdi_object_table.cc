/*
 * Maps GDI handle values to shared objects and keeps the rule that a bitmap, the stock one aside,
 * is selected into at most one DC. One mutex guards the map, the next value and the selections of
 * DCs in the table. Lookups give out shared pointers, so an object deleted meanwhile lives until
 * its last user lets go.
 */
#include "platform/winstub/gdi_object_table.h"

#include <utility>

namespace winstub {

namespace {

// GDI handles start here, apart from the kernel handles, and go up in steps of 4.
constexpr ULONG_PTR kFirstHandle = 0x10000;

}  // namespace

GdiObjectTable& GdiObjectTable::Get() {
  static GdiObjectTable* table = new GdiObjectTable();  // objects may be deleted during exit
  return *table;
}

// The stock bitmap has the first value, 0x10000, so added objects begin at 0x10004.
GdiObjectTable::GdiObjectTable()
    : next_(kFirstHandle + 4),
      stock_bitmap_(GdiBitmap::Create(GdiBitmap::Kind::kStock, 1, 1, false)),
      stock_handle_(reinterpret_cast<HGDIOBJ>(kFirstHandle)) {}

HGDIOBJ GdiObjectTable::Add(std::shared_ptr<GdiObject> object) {
  std::lock_guard<std::mutex> hold(lock_);
  const ULONG_PTR value = next_;
  next_ += 4;
  objects_[value] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(value);
}

// The selection is set before Add, while no other thread can reach the DC.
HDC GdiObjectTable::AddMemoryDC() {
  auto dc = std::make_shared<DeviceContext>(DeviceContext::Kind::kMemory);
  dc->selected_handle = stock_handle_;
  dc->selected = stock_bitmap_;
  return static_cast<HDC>(Add(std::move(dc)));
}

std::shared_ptr<GdiObject> GdiObjectTable::Find(HGDIOBJ handle) const {
  if (handle == stock_handle_) return stock_bitmap_;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

HGDIOBJ GdiObjectTable::Select(DeviceContext* dc, HGDIOBJ handle,
                               const std::shared_ptr<GdiBitmap>& bitmap) {
  std::lock_guard<std::mutex> hold(lock_);
  // Must precede the test below, which would refuse a bitmap already in this very DC.
  if (dc->selected == bitmap) return handle;
  // The stock bitmap may stand in any number of DCs.
  const bool stock = bitmap == stock_bitmap_;
  if (!stock && bitmap->selected) return nullptr;
  HGDIOBJ previous = dc->selected_handle;
  // Only after the refusal above, so a failed call changes nothing.
  if (dc->selected && dc->selected != stock_bitmap_) dc->selected->selected = false;
  if (!stock) bitmap->selected = true;
  dc->selected_handle = handle;
  dc->selected = bitmap;
  return previous;
}

std::shared_ptr<GdiBitmap> GdiObjectTable::DrawingTarget(const DeviceContext& dc) const {
  std::lock_guard<std::mutex> hold(lock_);
  return dc.selected == stock_bitmap_ ? nullptr : dc.selected;
}

// Unlike DrawingTarget, this gives out the stock bitmap too.
std::shared_ptr<GdiBitmap> GdiObjectTable::BlitSource(const DeviceContext& dc) const {
  std::lock_guard<std::mutex> hold(lock_);
  return dc.selected;
}

bool GdiObjectTable::DeleteBitmap(HGDIOBJ handle) {
  if (handle == stock_handle_) return true;
  std::shared_ptr<GdiObject> deleting;  // destroyed outside the lock
  // Declared after `deleting`, so it is destroyed first and the lock is free by then.
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == objects_.end()) return false;
  auto* bitmap = dynamic_cast<GdiBitmap*>(it->second.get());
  if (!bitmap || bitmap->selected) return false;
  deleting = std::move(it->second);
  objects_.erase(it);
  return true;
}

bool GdiObjectTable::DeleteDC(HDC handle, DeviceContext::Kind kind) {
  std::shared_ptr<GdiObject> deleting;  // destroyed outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == objects_.end()) return false;
  auto* dc = dynamic_cast<DeviceContext*>(it->second.get());
  // A screen DC thus cannot be deleted as a memory DC, nor the reverse.
  if (!dc || dc->kind() != kind) return false;
  if (dc->selected && dc->selected != stock_bitmap_) dc->selected->selected = false;
  dc->selected = nullptr;
  deleting = std::move(it->second);
  objects_.erase(it);
  return true;
}

// The stock bitmap is not in the map, hence not counted.
size_t GdiObjectTable::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return objects_.size();
}

}  // namespace winstub
