/*
 * Hands out a filter's pins by position, asking the filter for its current pin count instead of
 * keeping a list. Next, Skip and Reset only move the index, and a clone starts from it.
 */
#include "platform/dshow/pin_list_enumerator.h"

#include "platform/dshow/filter_core.h"
#include "platform/dshow/pin_core.h"

namespace dshow {

PinListEnumerator::PinListEnumerator(FilterCore* filter, int index)
    : filter_(filter), filter_reference_(filter), index_(index) {}

HRESULT PinListEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  // Only a request for at most one pin may omit `fetched`, since the result then already tells
  // whether it was given.
  if (!pins || (count > 1 && !fetched)) return E_POINTER;
  ULONG given = 0;
  while (given < count && index_ < filter_->PinCount()) {
    IPin* pin = filter_->PinAt(index_++);
    pin->AddRef();
    pins[given++] = pin;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT PinListEnumerator::Skip(ULONG count) {
  const long left = filter_->PinCount() - index_;
  // The sign is tested first, as a negative `left` would turn into a huge unsigned number.
  // Skipping 3 with 2 left moves to the end and answers S_FALSE.
  if (left < 0 || static_cast<unsigned long>(left) < count) {
    index_ = filter_->PinCount();
    return S_FALSE;
  }
  index_ += static_cast<int>(count);
  return S_OK;
}

HRESULT PinListEnumerator::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT PinListEnumerator::Clone(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new PinListEnumerator(filter_, index_);
  (*enumerator)->AddRef();
  return S_OK;
}

void* PinListEnumerator::CastTo(REFIID iid) {
  return iid == IID_IEnumPins ? static_cast<IEnumPins*>(this) : nullptr;
}

}  // namespace dshow
