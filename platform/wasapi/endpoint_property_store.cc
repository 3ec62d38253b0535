/*
 * Serves an endpoint's friendly name as a property value, in task memory that passes to the
 * caller.
 */
#include "platform/wasapi/endpoint_property_store.h"

#include <cstring>

#include "platform/com/task_memory.h"
#include "platform/winstub/utf16.h"

namespace wasapi {

LPWSTR AllocateWideText(const std::string& text) {
  const std::u16string wide = winstub::Utf8ToUtf16(text);
  // Room for the terminator too: three UTF-16 units need (3 + 1) * 2 = 8 bytes.
  const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, wide.c_str(), bytes);
  return copy;
}

EndpointPropertyStore::EndpointPropertyStore(std::optional<std::string> friendly_name)
    : friendly_name_(std::move(friendly_name)) {}

void* EndpointPropertyStore::CastTo(REFIID iid) {
  return iid == IID_IPropertyStore ? static_cast<IPropertyStore*>(this) : nullptr;
}

HRESULT EndpointPropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  // Done first, so an unknown key or a missing name leaves a valid empty value.
  PropVariantInit(value);
  if (key.fmtid != PKEY_Device_FriendlyName.fmtid || key.pid != PKEY_Device_FriendlyName.pid ||
      !friendly_name_)
    return S_OK;
  value->pwszVal = AllocateWideText(*friendly_name_);
  if (!value->pwszVal) return E_OUTOFMEMORY;
  // Set only once the text exists; after a failed allocation the value is still VT_EMPTY and can
  // be cleared.
  value->vt = VT_LPWSTR;
  return S_OK;
}

}  // namespace wasapi
