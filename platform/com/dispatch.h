// Automation: IDispatch, its argument block and its error record. Arguments come in reverse
// order (the last one first), as automation packs them.
#ifndef PLATFORM_COM_DISPATCH_H_
#define PLATFORM_COM_DISPATCH_H_

#include "platform/com/thread_locale.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Named arguments come first in rgvarg: with cArgs 3 and cNamedArgs 1, rgvarg[0] belongs to
// rgdispidNamedArgs[0] and rgvarg[2] is the first positional argument. A property put passes its
// new value as an argument named DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the strings may still be unset; the caller runs this on the record before
  // reading them.
  HRESULT(WINAPI* pfnDeferredFillIn)(EXCEPINFO* info);
  HRESULT scode;
};

class ITypeInfo;

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  // Slot 6, after IUnknown's three functions and the three above, so a dual interface's own
  // functions start at slot 7.
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argument_error) = 0;

 protected:
  // Not virtual, since a virtual destructor would add table entries and move the slots of derived
  // interfaces.
  ~IDispatch() = default;
};

template <>
inline const IID& com::IidOf<IDispatch>() { return IID_IDispatch; }

#endif  // PLATFORM_COM_DISPATCH_H_
