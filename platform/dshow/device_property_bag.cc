/*
 * Serves a device moniker's texts from the registry entry it shares. A read picks the entry's text
 * by name, converts it from UTF-8 to UTF-16 and hands it over as a BSTR.
 */
#include "platform/dshow/device_property_bag.h"

#include <string>

#include "platform/winstub/utf16.h"

namespace dshow {

DevicePropertyBag::DevicePropertyBag(std::shared_ptr<const DeviceEntry> device)
    : device_(std::move(device)) {}

void* DevicePropertyBag::CastTo(REFIID iid) {
  return iid == IID_IPropertyBag ? static_cast<IPropertyBag*>(this) : nullptr;
}

HRESULT DevicePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* /*error_log*/) {
  if (!name || !value) return E_POINTER;
  const std::u16string wanted(name);
  const std::optional<std::string>* text = nullptr;
  if (wanted == u"Description") text = &device_->description();
  else if (wanted == u"FriendlyName") text = &device_->name();
  else if (wanted == u"DevicePath") text = &device_->device_path();
  // An unknown name and a text the script left out get the same answer.
  if (!text || !text->has_value()) return E_INVALIDARG;
  if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
  const std::u16string utf16 = winstub::Utf8ToUtf16(**text);
  // The length counts UTF-16 units, not bytes. The string passes to the caller, who frees it.
  BSTR copy = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
  if (!copy) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  value->bstrVal = copy;
  return S_OK;
}

HRESULT DevicePropertyBag::Write(LPCOLESTR /*name*/, VARIANT* /*value*/) {
  // A device's names are the system's; nobody may change them.
  return E_ACCESSDENIED;
}

}  // namespace dshow
