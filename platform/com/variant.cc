#include "platform/com/variant.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/task_memory.h"

namespace {

// The byte length sits in the four bytes before the text, as the system keeps it.
std::uint32_t* PrefixOf(BSTR text) {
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
  if (bytes > 0x7FFFFFF0u) return nullptr;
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
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* variant) { std::memset(variant, 0, sizeof(*variant)); }

HRESULT VariantClear(VARIANT* variant) {
  if (!variant) return E_INVALIDARG;
  if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
  VariantInit(variant);
  return S_OK;
}

void PropVariantInit(PROPVARIANT* variant) { std::memset(variant, 0, sizeof(*variant)); }

HRESULT PropVariantClear(PROPVARIANT* variant) {
  if (!variant) return S_OK;
  if (variant->vt == VT_LPWSTR) CoTaskMemFree(variant->pwszVal);
  PropVariantInit(variant);
  return S_OK;
}
