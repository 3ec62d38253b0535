/*
 * Lists the active render endpoints by creating the Core Audio enumerator, walking its collection
 * and appending one device for each endpoint that yields an id. Failures shrink the result instead
 * of being reported to the caller: a failed enumerator or collection adds nothing, a failed
 * endpoint is skipped, and an unreadable name is left empty. The two text helpers also release
 * what COM handed out.
 */
#include "service/media/capture/speaker_device_enumeration.h"

#include <string>

#include "base/logging.h"
#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/wasapi/core_audio_interfaces.h"
#include "platform/winstub/utf16.h"

namespace media {

namespace {

// Takes over the text: it is freed with CoTaskMemFree after the conversion, so the caller must not
// use the pointer again.
std::string TakeWideText(LPWSTR text) {
  std::string utf8 = text ? winstub::Utf16ToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

std::string FriendlyNameOf(IMMDevice* device) {
  com::ScopedComPtr<IPropertyStore> properties;
  if (FAILED(device->OpenPropertyStore(STGM_READ, properties.Receive())) || !properties)
    return std::string();
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  // The union member pwszVal has a meaning only when vt is VT_LPWSTR, so the type is tested first.
  if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) &&
      value.vt == VT_LPWSTR && value.pwszVal)
    name = winstub::Utf16ToUtf8(value.pwszVal);
  PropVariantClear(&value);
  return name;
}

}  // namespace

void AppendSpeakerDevices(DeviceList* list) {
  com::ScopedComPtr<IMMDeviceEnumerator> enumerator;
  const HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                      IID_IMMDeviceEnumerator, enumerator.ReceiveVoid());
  // The thread must have entered an apartment before it asks for devices.
  DCHECK(((HRESULT)0x800401F0L) != hr);
  if (FAILED(hr) || !enumerator) {
    LOG(WARNING) << "Failed to create IMMDeviceEnumerator: " << hr;
    return;
  }
  com::ScopedComPtr<IMMDeviceCollection> endpoints;
  UINT count = 0;
  if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.Receive())) ||
      !endpoints || FAILED(endpoints->GetCount(&count)))
    return;
  for (UINT i = 0; i < count; ++i) {
    com::ScopedComPtr<IMMDevice> endpoint;
    if (FAILED(endpoints->Item(i, endpoint.Receive())) || !endpoint) continue;
    LPWSTR id = nullptr;
    if (FAILED(endpoint->GetId(&id))) continue;
    list->push_back(std::make_unique<DeviceImpl>(TakeWideText(id), FriendlyNameOf(endpoint.get()),
                                                 std::string()));
  }
}

}  // namespace media
