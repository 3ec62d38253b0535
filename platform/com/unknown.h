// IUnknown, the first three slots of every COM object, and the mapping from an interface type
// to its identifier that ScopedComPtr uses for its queries.
#ifndef PLATFORM_COM_UNKNOWN_H_
#define PLATFORM_COM_UNKNOWN_H_

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects go through Release, never through delete.
  ~IUnknown() = default;
};

namespace com {

// The identifier of interface T; every interface header specialises it beside its
// declaration. There is no general definition: an interface without one does not link.
template <class T>
const IID& IidOf();

template <>
inline const IID& IidOf<IUnknown>() {
  return IID_IUnknown;
}

}  // namespace com

#endif  // PLATFORM_COM_UNKNOWN_H_
