// The Core Audio device enumerator (CLSID_MMDeviceEnumerator) over the bus: the render
// endpoints present, and the default one (the same for every role). The bus has no capture
// endpoints: microphones are DirectShow devices here.
#ifndef PLATFORM_WASAPI_DEVICE_ENUMERATOR_H_
#define PLATFORM_WASAPI_DEVICE_ENUMERATOR_H_

#include <memory>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class DeviceEnumerator : public com::ComObject<IMMDeviceEnumerator> {
 public:
  static HRESULT CreateInstance(REFIID iid, void** object);

  HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD state_mask,
                             IMMDeviceCollection** devices) override;
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override;
  HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override;

 private:
  ~DeviceEnumerator() override = default;
  void* CastTo(REFIID iid) override;
};

// The endpoints of one enumeration, as they were when it was made.
class DeviceCollection : public com::ComObject<IMMDeviceCollection> {
 public:
  explicit DeviceCollection(std::vector<com::ScopedComPtr<IMMDevice>> devices);

  HRESULT GetCount(UINT* count) override;
  HRESULT Item(UINT index, IMMDevice** device) override;

 private:
  ~DeviceCollection() override = default;
  void* CastTo(REFIID iid) override;

  const std::vector<com::ScopedComPtr<IMMDevice>> devices_;
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_DEVICE_ENUMERATOR_H_
