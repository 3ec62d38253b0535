// IEnumMediaTypes over one of our pins' own types (PinCore::ProposeType).
#ifndef PLATFORM_DSHOW_MEDIA_TYPE_ENUMERATOR_H_
#define PLATFORM_DSHOW_MEDIA_TYPE_ENUMERATOR_H_

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/pin_interfaces.h"

namespace dshow {

class PinCore;

class MediaTypeEnumerator : public com::ComObject<IEnumMediaTypes> {
 public:
  MediaTypeEnumerator(PinCore* pin, int index);

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** enumerator) override;

 private:
  // Private, so outside code can neither delete an enumerator nor put one on the stack; it goes
  // through its reference count.
  ~MediaTypeEnumerator() override = default;
  void* CastTo(REFIID iid) override;

  PinCore* const pin_;
  // Keeps the pin alive while the enumerator exists, so the plain pin_ above stays valid.
  const com::ScopedComPtr<IPin> pin_reference_;
  // Index of the next type to propose.
  int index_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MEDIA_TYPE_ENUMERATOR_H_
