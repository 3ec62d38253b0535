// The automation texts and values that property bags and property stores hand out: BSTR (a
// length-prefixed UTF-16 text from the system allocator), VARIANT and PROPVARIANT with the
// kinds our callers read, and the calls that make and free them.
#ifndef PLATFORM_COM_VARIANT_H_
#define PLATFORM_COM_VARIANT_H_

#include "platform/com/hresult.h"
#include "platform/winstub/win_types.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = unsigned short;
using VARIANT_BOOL = short;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_LPWSTR = 31;

// Null for a null text; the text up to its first NUL otherwise.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters of `text` (not read when null: the text is then `length` NULs).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters, without the final NUL; 0 for null.
UINT SysStringLen(BSTR text);

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};

void VariantInit(VARIANT* variant);
// Frees what the value owns (a BSTR) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* variant);

struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    LPWSTR pwszVal;  // VT_LPWSTR: from CoTaskMemAlloc
  };
};

void PropVariantInit(PROPVARIANT* variant);
HRESULT PropVariantClear(PROPVARIANT* variant);

#endif  // PLATFORM_COM_VARIANT_H_
