// IEnumPins over one of our filters' pins, in the filter's order.
#ifndef PLATFORM_DSHOW_PIN_LIST_ENUMERATOR_H_
#define PLATFORM_DSHOW_PIN_LIST_ENUMERATOR_H_

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/filter_interfaces.h"

namespace dshow {

class FilterCore;

class PinListEnumerator : public com::ComObject<IEnumPins> {
 public:
  PinListEnumerator(FilterCore* filter, int index);

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** enumerator) override;

 private:
  // Private, so that outside code can neither delete an enumerator nor put one on the stack.
  ~PinListEnumerator() override = default;
  void* CastTo(REFIID iid) override;

  FilterCore* const filter_;
  // A counted reference that lasts as long as the enumerator. It stands beside filter_ because a
  // raw pointer by itself keeps nothing alive.
  const com::ScopedComPtr<IBaseFilter> filter_reference_;
  int index_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_PIN_LIST_ENUMERATOR_H_
