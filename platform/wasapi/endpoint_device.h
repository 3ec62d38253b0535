// An audio endpoint as Core Audio shows it (IMMDevice), over a bus endpoint: its id, its
// state (not present once unplugged), its friendly name and its audio clients.
#ifndef PLATFORM_WASAPI_ENDPOINT_DEVICE_H_
#define PLATFORM_WASAPI_ENDPOINT_DEVICE_H_

#include <memory>

#include "platform/com/com_object.h"
#include "platform/wasapi/audio_bus/endpoint.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class EndpointDevice : public com::ComObject<IMMDevice> {
 public:
  explicit EndpointDevice(std::shared_ptr<audio_bus::Endpoint> endpoint);

  HRESULT Activate(REFIID iid, DWORD class_context, PROPVARIANT* parameters,
                   void** object) override;
  HRESULT OpenPropertyStore(DWORD access, IPropertyStore** properties) override;
  HRESULT GetId(LPWSTR* id) override;
  HRESULT GetState(DWORD* state) override;

 private:
  ~EndpointDevice() override = default;
  void* CastTo(REFIID iid) override;

  const std::shared_ptr<audio_bus::Endpoint> endpoint_;
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_ENDPOINT_DEVICE_H_
