// IPropertyBag: named values of an object, as device monikers give them.
#ifndef PLATFORM_COM_PROPERTY_BAG_H_
#define PLATFORM_COM_PROPERTY_BAG_H_

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

class IErrorLog;

// {55272A00-42CB-11CE-8135-00AA004BB851}
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE,
                                         {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

class IPropertyBag : public IUnknown {
 public:
  // A value whose `vt` is VT_EMPTY on entry comes in its own kind; a requested kind the value
  // does not have gives E_FAIL. A missing property: E_INVALIDARG, `*value` untouched.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

template <>
inline const IID& com::IidOf<IPropertyBag>() { return IID_IPropertyBag; }

#endif  // PLATFORM_COM_PROPERTY_BAG_H_
