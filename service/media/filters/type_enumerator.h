// IEnumMediaTypes over a sink pin's proposals (PinBase::ProposeMediaType).
#ifndef SERVICE_MEDIA_FILTERS_TYPE_ENUMERATOR_H_
#define SERVICE_MEDIA_FILTERS_TYPE_ENUMERATOR_H_

#include "base/memory/ref_counted.h"
#include "platform/dshow/dshow.h"

namespace media {

class PinBase;

class TypeEnumerator final : public IEnumMediaTypes, public base::RefCounted<TypeEnumerator> {
 public:
  explicit TypeEnumerator(PinBase* pin);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** enumerator) override;

 private:
  // Lets the reference count reach the private destructor, the only way an enumerator is
  // destroyed.
  friend class base::RefCounted<TypeEnumerator>;
  ~TypeEnumerator();

  // Holds the pin for as long as the enumerator lives, since Next calls into it.
  scoped_refptr<PinBase> pin_;
  // Number of the next proposal to ask for; it may lie past the last one.
  int index_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_TYPE_ENUMERATOR_H_
