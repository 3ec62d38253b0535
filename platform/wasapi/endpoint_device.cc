/*
 * Answers a device's questions straight from the shared bus endpoint it keeps, so an unplugging
 * shows at the next call. Afterwards the id, state and name can still be read, but no new audio
 * client is given out.
 */
#include "platform/wasapi/endpoint_device.h"

#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/audio_client.h"
#include "platform/wasapi/endpoint_property_store.h"

namespace wasapi {

EndpointDevice::EndpointDevice(std::shared_ptr<audio_bus::Endpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

void* EndpointDevice::CastTo(REFIID iid) {
  return iid == IID_IMMDevice ? static_cast<IMMDevice*>(this) : nullptr;
}

HRESULT EndpointDevice::Activate(REFIID iid, DWORD /*class_context*/, PROPVARIANT* /*parameters*/,
                                 void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Tested before the removed state, so a wrong iid gets E_NOINTERFACE even on an unplugged
  // device.
  if (iid != IID_IAudioClient) return E_NOINTERFACE;
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  // Each activation makes a separate, uninitialized client on the same endpoint.
  com::ScopedComPtr<IAudioClient> client(new AudioClient(endpoint_));
  return client->QueryInterface(iid, object);
}

HRESULT EndpointDevice::OpenPropertyStore(DWORD /*access*/, IPropertyStore** properties) {
  if (!properties) return E_POINTER;
  *properties = new EndpointPropertyStore(endpoint_->name());
  (*properties)->AddRef();
  return S_OK;
}

HRESULT EndpointDevice::GetId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = AllocateWideText(endpoint_->id());
  // The caller owns the string and frees it with CoTaskMemFree.
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT EndpointDevice::GetState(DWORD* state) {
  if (!state) return E_POINTER;
  *state = endpoint_->removed() ? DEVICE_STATE_NOTPRESENT : DEVICE_STATE_ACTIVE;
  return S_OK;
}

}  // namespace wasapi
