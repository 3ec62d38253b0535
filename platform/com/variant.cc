/*
 * Allocates length-prefixed texts and manages the values that may own them. A BSTR points just
 * past its byte count, so freeing and measuring both step back to the start of the block. Copying
 * and converting values build on these calls: a BSTR held by a VARIANT belongs to that VARIANT
 * alone, and clearing the value frees it. A value must be initialised before it is cleared, since
 * clearing trusts its kind field.
 */
#include "platform/com/variant.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/task_memory.h"

namespace {

// The byte length sits in the four bytes before the text, as the system keeps it.
std::uint32_t* PrefixOf(BSTR text) {
  // Valid only for a non-null BSTR made by SysAllocStringLen; any other pointer has no count in
  // front of it.
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
  // The limit keeps the byte count within the 32-bit prefix and allows at most 1,073,741,816
  // characters.
  if (bytes > 0x7FFFFFF0u) return nullptr;
  // Prefix, text and final NUL share one block: "abc" takes 4 + 6 + 2 = 12 bytes, and its prefix
  // holds 6.
  char* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof(prefix));
  BSTR result = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
  if (text)
    std::memcpy(result, text, bytes);
  else
    std::memset(result, 0, bytes);
  result[length] = 0;
  return result;
}

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, PrefixOf(text), sizeof(bytes));
  // The length comes from the prefix, not from a search for NUL, so embedded NULs count.
  return bytes / sizeof(OLECHAR);
}

// Zeroing also sets the kind to VT_EMPTY, which is 0. Nothing is freed, so an owned text must be
// cleared instead.
void VariantInit(VARIANT* variant) { std::memset(variant, 0, sizeof(*variant)); }

HRESULT VariantClear(VARIANT* variant) {
  if (!variant) return E_INVALIDARG;
  if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  // Without this return, clearing the destination would free the very text about to be copied.
  if (destination == source) return S_OK;
  VariantClear(destination);
  // No other kind is treated as owning memory, so a plain structure copy is enough.
  if (source->vt != VT_BSTR) {
    *destination = *source;
    return S_OK;
  }
  BSTR copy = nullptr;
  if (source->bstrVal) {
    copy = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!copy) return E_OUTOFMEMORY;
  }
  destination->vt = VT_BSTR;
  destination->bstrVal = copy;
  return S_OK;
}

namespace {

bool IsKnownKind(VARTYPE type) {
  return type == VT_EMPTY || type == VT_NULL || type == VT_I2 || type == VT_I4 || type == VT_R8 ||
         type == VT_BSTR || type == VT_BOOL || type == VT_UI4;
}

// The numeric value of a number-like kind; false for any other kind.
bool NumberOf(const VARIANT& value, double* number) {
  switch (value.vt) {
    case VT_I2:
      *number = value.iVal;
      return true;
    case VT_I4:
      *number = value.lVal;
      return true;
    case VT_R8:
      *number = value.dblVal;
      return true;
    case VT_BOOL:
      *number = value.boolVal ? -1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, unsigned short /*flags*/,
                          VARTYPE type) {
  if (!destination || !source) return E_INVALIDARG;
  if (!IsKnownKind(source->vt) || !IsKnownKind(type)) {
    if (destination != source) VariantClear(destination);
    return DISP_E_BADVARTYPE;
  }
  // The outcome is built apart from the destination, which may be the source and must stay
  // readable until the conversion is done.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  double number = 0;
  if (type == VT_BSTR) {
    hr = source->vt == VT_BSTR ? VariantCopy(&result, source) : DISP_E_TYPEMISMATCH;
  } else if (!NumberOf(*source, &number) ||
             (type != VT_I4 && type != VT_R8 && type != VT_BOOL)) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (type == VT_I4) {
    // Rounded to the nearest integer, halves to the even one, as automation rounds.
    const double rounded = std::nearbyint(number);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // overflows. 2.5 rounds to 2 and passes; 2147483647.5 rounds to 2147483648 and fails.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
      hr = DISP_E_OVERFLOW;
    } else {
      result.vt = VT_I4;
      result.lVal = static_cast<LONG>(rounded);
    }
  } else if (type == VT_R8) {
    result.vt = VT_R8;
    result.dblVal = number;
  } else {
    result.vt = VT_BOOL;
    result.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }
  VariantClear(destination);
  // Ownership of a copied text moves with this assignment, so result must not be cleared
  // afterwards.
  if (SUCCEEDED(hr)) *destination = result;
  return hr;
}

void PropVariantInit(PROPVARIANT* variant) { std::memset(variant, 0, sizeof(*variant)); }

HRESULT PropVariantClear(PROPVARIANT* variant) {
  if (!variant) return S_OK;
  // This text comes from the task allocator, not from SysAllocStringLen, so it has no prefix and
  // needs the matching free.
  if (variant->vt == VT_LPWSTR) CoTaskMemFree(variant->pwszVal);
  PropVariantInit(variant);
  return S_OK;
}
