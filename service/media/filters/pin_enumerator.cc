/*
 * Walks a filter's pins by position, asking the filter for PinCount and PinAt on each step instead
 * of keeping a list. Next, Skip, Reset and Clone share index_, the position of the next pin to
 * hand out.
 */
#include "service/media/filters/pin_enumerator.h"

#include "service/media/filters/filter_base.h"

namespace media {

PinEnumerator::PinEnumerator(FilterBase* filter) : filter_(filter) {}

PinEnumerator::~PinEnumerator() = default;

HRESULT PinEnumerator::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumPins) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PinEnumerator::AddRef() {
  base::RefCounted<PinEnumerator>::AddRef();
  return 1;
}

ULONG PinEnumerator::Release() {
  base::RefCounted<PinEnumerator>::Release();
  return 1;
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  ULONG given = 0;
  while (given < count && index_ < filter_->PinCount()) {
    IPin* pin = filter_->PinAt(index_++);
    // This reference belongs to the caller, who must release each pin received.
    pin->AddRef();
    pins[given++] = pin;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
  const int left = filter_->PinCount() - index_;
  // The comparison is strict: with one pin left, Skip(0) succeeds, while Skip(1) goes back to the
  // start and returns S_FALSE.
  if (left > 0 && static_cast<ULONG>(left) > count) {
    index_ += static_cast<int>(count);
    return S_OK;
  }
  index_ = 0;
  return S_FALSE;
}

HRESULT PinEnumerator::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  PinEnumerator* clone = new PinEnumerator(filter_.get());
  clone->index_ = index_;
  clone->AddRef();
  *enumerator = clone;
  return S_OK;
}

}  // namespace media
