/*
 * Presents the audio bus's endpoints as Core Audio devices. Enumeration wraps the endpoints found
 * at that moment in a collection, while the default and by-id lookups wrap a single one. A new
 * device object is made for each lookup, so two lookups of one endpoint give different pointers;
 * compare ids instead.
 */
#include "platform/wasapi/device_enumerator.h"

#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/endpoint_device.h"
#include "platform/winstub/utf16.h"

namespace wasapi {

HRESULT DeviceEnumerator::CreateInstance(REFIID iid, void** object) {
  // The scoped pointer holds a reference across QueryInterface, so an unsupported iid destroys the
  // enumerator instead of leaking it.
  com::ScopedComPtr<IMMDeviceEnumerator> enumerator(new DeviceEnumerator);
  return enumerator->QueryInterface(iid, object);
}

void* DeviceEnumerator::CastTo(REFIID iid) {
  return iid == IID_IMMDeviceEnumerator ? static_cast<IMMDeviceEnumerator*>(this) : nullptr;
}

HRESULT DeviceEnumerator::EnumAudioEndpoints(EDataFlow flow, DWORD state_mask,
                                             IMMDeviceCollection** devices) {
  if (!devices) return E_POINTER;
  *devices = nullptr;
  if (flow != eRender && flow != eCapture && flow != eAll) return E_INVALIDARG;
  // An empty filter is refused, as is an unknown bit: 0x10 & ~0xF leaves 0x10.
  if (state_mask == 0 || (state_mask & ~DEVICE_STATEMASK_ALL) != 0) return E_INVALIDARG;
  // Stays empty for eCapture or a mask without DEVICE_STATE_ACTIVE, such as 0x8 alone; the call
  // still succeeds with a collection of no devices.
  std::vector<com::ScopedComPtr<IMMDevice>> found;
  // Present endpoints are active; unplugged ones are no longer on the bus at all.
  if (flow != eCapture && (state_mask & DEVICE_STATE_ACTIVE)) {
    for (auto& endpoint : audio_bus::AudioBus::Get().Endpoints())
      found.emplace_back(new EndpointDevice(endpoint));
  }
  *devices = new DeviceCollection(std::move(found));
  (*devices)->AddRef();
  return S_OK;
}

HRESULT DeviceEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                  IMMDevice** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if ((flow != eRender && flow != eCapture) ||
      (role != eConsole && role != eMultimedia && role != eCommunications))
    return E_INVALIDARG;
  // The role is checked above but does not affect the choice. A capture flow is a valid question
  // with no answer here, so it ends in E_NOTFOUND, not E_INVALIDARG.
  std::shared_ptr<audio_bus::Endpoint> endpoint =
      flow == eRender ? audio_bus::AudioBus::Get().DefaultEndpoint() : nullptr;
  if (!endpoint) return E_NOTFOUND;
  *device = new EndpointDevice(endpoint);
  (*device)->AddRef();
  return S_OK;
}

HRESULT DeviceEnumerator::GetDevice(LPCWSTR id, IMMDevice** device) {
  if (!id || !device) return E_POINTER;
  *device = nullptr;
  // Callers pass UTF-16 ids, while the bus looks endpoints up by UTF-8 text.
  auto endpoint = audio_bus::AudioBus::Get().FindEndpoint(winstub::Utf16ToUtf8(id));
  if (!endpoint) return E_NOTFOUND;
  *device = new EndpointDevice(endpoint);
  (*device)->AddRef();
  return S_OK;
}

DeviceCollection::DeviceCollection(std::vector<com::ScopedComPtr<IMMDevice>> devices)
    : devices_(std::move(devices)) {}

void* DeviceCollection::CastTo(REFIID iid) {
  return iid == IID_IMMDeviceCollection ? static_cast<IMMDeviceCollection*>(this) : nullptr;
}

HRESULT DeviceCollection::GetCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = static_cast<UINT>(devices_.size());
  return S_OK;
}

HRESULT DeviceCollection::Item(UINT index, IMMDevice** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  // Also covers an empty collection, where index 0 is already out of range.
  if (index >= devices_.size()) return E_INVALIDARG;
  *device = devices_[index].get();
  (*device)->AddRef();
  return S_OK;
}

}  // namespace wasapi
