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

// The identifier of interface T; every interface header specialises it beside its declaration.
template <class T>
inline constexpr const IID* kIidOf = nullptr;

template <>
inline constexpr const IID* kIidOf<IUnknown> = &IID_IUnknown;

template <class T>
constexpr const IID& IidOf() {
  static_assert(kIidOf<T> != nullptr, "the interface has no identifier declared");
  return *kIidOf<T>;
}

}  // namespace com

#endif  // PLATFORM_COM_UNKNOWN_H_
