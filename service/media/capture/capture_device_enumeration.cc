/*
 * Walks DirectShow's device monikers once to list the devices and again, from a fresh enumerator,
 * to find the chosen one and bind its filter. Both walks go through NextDevice and ReadText, and
 * nothing is kept between calls. Their only link is the id: the first argument given to DeviceImpl
 * and the key compared in GetCaptureFilter must try the properties in the same order, or a listed
 * device can no longer be found.
 */
#include "service/media/capture/capture_device_enumeration.h"

#include <optional>

#include "base/logging.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/winstub/utf16.h"

namespace media {

namespace {

REFCLSID CategoryOf(CaptureDeviceKind kind) {
  return kind == CaptureDeviceKind::kVideo ? CLSID_VideoInputDeviceCategory
                                           : CLSID_AudioInputDeviceCategory;
}

const char* KindText(CaptureDeviceKind kind) {
  return kind == CaptureDeviceKind::kVideo ? "Video" : "Audio";
}

// The property as UTF-8 when the bag holds it as a text; nothing otherwise.
std::optional<std::string> ReadText(IPropertyBag* bag, const char16_t* name) {
  VARIANT value;
  // VariantClear runs on every path, so the variant must be valid even when Read fails without
  // writing it.
  VariantInit(&value);
  std::optional<std::string> text;
  // A text that is present but empty still counts as found, so callers do not fall back to their
  // next property.
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
    text = winstub::Utf16ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
  VariantClear(&value);
  return text;
}

// The next device of the enumerator with its property bag; false at the end. A device whose
// bag cannot be had is logged and passed over.
bool NextDevice(IEnumMoniker* monikers, com::ScopedComPtr<IMoniker>* moniker,
                com::ScopedComPtr<IPropertyBag>* bag) {
  // The fetched count may be null only because one moniker is asked for at a time.
  while (monikers->Next(1, moniker->Receive(), nullptr) == S_OK && *moniker) {
    const HRESULT hr = (*moniker)->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 bag->ReceiveVoid());
    if (SUCCEEDED(hr) && *bag) return true;
    LOG(INFO) << "BindToStorage Failed! Error:" << hr;
  }
  return false;
}

}  // namespace

HRESULT CreateCaptureDeviceEnumerator(CaptureDeviceKind kind, IEnumMoniker** monikers) {
  *monikers = nullptr;
  com::ScopedComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devices.ReceiveVoid());
  if (FAILED(hr) || !devices) {
    LOG(INFO) << "Create ICreateDevEnum Failed! Error:" << hr;
    return FAILED(hr) ? hr : E_POINTER;
  }
  // Held locally so that the caller's pointer is set only on full success; Detach then passes on
  // the reference, which the caller must release.
  com::ScopedComPtr<IEnumMoniker> found;
  hr = devices->CreateClassEnumerator(CategoryOf(kind), found.Receive(), 0);
  // An empty category answers S_FALSE, which counts as a failure here.
  if (hr != S_OK || !found) {
    LOG(INFO) << KindText(kind) << " CreateClassEnumerator Failed! Error:" << hr;
    return hr == S_OK ? E_POINTER : hr;
  }
  *monikers = found.Detach();
  return S_OK;
}

void FillCaptureDeviceList(IEnumMoniker* monikers, DeviceList* list) {
  list->clear();
  com::ScopedComPtr<IMoniker> moniker;
  com::ScopedComPtr<IPropertyBag> bag;
  while (NextDevice(monikers, &moniker, &bag)) {
    std::optional<std::string> name = ReadText(bag.get(), u"Description");
    if (!name) name = ReadText(bag.get(), u"FriendlyName");
    if (!name || name->find("(VFW)") != std::string::npos) continue;
    const std::optional<std::string> path = ReadText(bag.get(), u"DevicePath");
    // A device with the Description "Mic" and no DevicePath gets the id "Mic" and an empty path.
    list->push_back(std::make_unique<DeviceImpl>(path ? *path : *name, *name, path.value_or("")));
  }
}

HRESULT GetCaptureFilter(CaptureDeviceKind kind, const std::string& id, IBaseFilter** filter) {
  *filter = nullptr;
  com::ScopedComPtr<IEnumMoniker> monikers;
  HRESULT hr = CreateCaptureDeviceEnumerator(kind, monikers.Receive());
  // S_FALSE is a success code, so an empty category skips the search and is returned without the
  // log line below; callers must compare with S_OK.
  if (hr == S_OK) {
    hr = E_FAIL;  // Until a device matches.
    com::ScopedComPtr<IMoniker> moniker;
    com::ScopedComPtr<IPropertyBag> bag;
    while (NextDevice(monikers.get(), &moniker, &bag)) {
      std::optional<std::string> key = ReadText(bag.get(), u"DevicePath");
      if (!key) key = ReadText(bag.get(), u"Description");
      if (!key) key = ReadText(bag.get(), u"FriendlyName");
      if (key && *key == id) {
        hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void**>(filter));
        if (FAILED(hr) && *filter) {
          (*filter)->Release();
          *filter = nullptr;
        }
        // The first match ends the search even when its binding failed.
        break;
      }
    }
  }
  if (FAILED(hr)) LOG(INFO) << "Get " << KindText(kind) << " Filter Failed! Error:" << hr;
  return hr;
}

}  // namespace media
