// The capture devices present in this process, as the device script made them. Enumerations
// list what is present at the time they are made; an unplugged device leaves the list.
#ifndef PLATFORM_DSHOW_DEVICE_REGISTRY_H_
#define PLATFORM_DSHOW_DEVICE_REGISTRY_H_

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/guid.h"
#include "platform/dshow/device_script/device_script.h"

namespace dshow {

// One device: what its moniker names and binds to.
struct DeviceEntry {
  std::shared_ptr<const CameraScript> camera;          // set for a camera
  std::shared_ptr<const MicrophoneScript> microphone;  // set for a microphone
  const std::optional<std::string>& name() const;
  const std::optional<std::string>& description() const;
  const std::optional<std::string>& device_path() const;
  bool bind_fails() const;
};

class DeviceRegistry {
 public:
  static DeviceRegistry& Get();

  // The cameras and microphones of the script replace all present ones.
  void Reset(const DeviceScript& script);
  // The present devices of CLSID_VideoInputDeviceCategory or CLSID_AudioInputDeviceCategory.
  std::vector<std::shared_ptr<const DeviceEntry>> Devices(REFCLSID category) const;
  void Remove(const DeviceEntry* entry);

 private:
  DeviceRegistry() = default;

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<const DeviceEntry>> cameras_;      // guarded by lock_
  std::vector<std::shared_ptr<const DeviceEntry>> microphones_;  // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DEVICE_REGISTRY_H_
