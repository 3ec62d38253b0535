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
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_LPWSTR = 31;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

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
    short iVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};

void VariantInit(VARIANT* variant);
// Frees what the value owns (a BSTR) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* variant);
// `destination` is cleared first and then holds its own copy of `source` (a new BSTR for a
// text). E_OUTOFMEMORY, with `destination` left VT_EMPTY, when the copy cannot be made.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// Coercion flags of VariantChangeType; none changes what this implementation does.
inline constexpr unsigned short VARIANT_NOVALUEPROP = 0x1;

// `destination` gets `source` as kind `type`, for the kinds automation arguments come in:
//  - to VT_I4 from VT_I2, VT_I4, VT_BOOL (-1 or 0) and VT_R8 (rounded half to even; a value
//    outside the 32-bit range, NaN or an infinity gives DISP_E_OVERFLOW);
//  - to VT_R8 from VT_I2, VT_I4, VT_BOOL and VT_R8;
//  - to VT_BOOL from VT_I2, VT_I4, VT_R8 (true when not 0) and VT_BOOL;
//  - to VT_BSTR from VT_BSTR only (a copy).
// Every other pair gives DISP_E_TYPEMISMATCH (DISP_E_BADVARTYPE for a kind this layer does not
// know). On failure `destination` is left VT_EMPTY. `destination` may be `source`.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, unsigned short flags,
                          VARTYPE type);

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
