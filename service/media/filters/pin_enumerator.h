// IEnumPins over a sink filter's pins.
#ifndef SERVICE_MEDIA_FILTERS_PIN_ENUMERATOR_H_
#define SERVICE_MEDIA_FILTERS_PIN_ENUMERATOR_H_

#include "base/memory/ref_counted.h"
#include "platform/dshow/dshow.h"

namespace media {

class FilterBase;

class PinEnumerator final : public IEnumPins, public base::RefCounted<PinEnumerator> {
 public:
  explicit PinEnumerator(FilterBase* filter);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** enumerator) override;

 private:
  // The destructor is private, so an enumerator ends only through its reference count, which needs
  // this access.
  friend class base::RefCounted<PinEnumerator>;
  ~PinEnumerator();

  // Keeps the filter, and so the pins it answers for, alive while a caller still holds the
  // enumerator.
  scoped_refptr<FilterBase> filter_;
  // Position of the next pin, counted from 0.
  int index_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_PIN_ENUMERATOR_H_
