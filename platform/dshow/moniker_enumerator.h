// IEnumMoniker over the devices of one category, as they were when it was made.
#ifndef PLATFORM_DSHOW_MONIKER_ENUMERATOR_H_
#define PLATFORM_DSHOW_MONIKER_ENUMERATOR_H_

#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/device_interfaces.h"

namespace dshow {

class MonikerEnumerator : public com::ComObject<IEnumMoniker> {
 public:
  MonikerEnumerator(std::vector<com::ScopedComPtr<IMoniker>> monikers, size_t index);

  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMoniker** enumerator) override;

 private:
  ~MonikerEnumerator() override = default;
  void* CastTo(REFIID iid) override;

  const std::vector<com::ScopedComPtr<IMoniker>> monikers_;
  size_t index_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MONIKER_ENUMERATOR_H_
