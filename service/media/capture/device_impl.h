// The one kind of Device: three UTF-8 texts, id, name and path, copied member-wise.
#ifndef SERVICE_MEDIA_CAPTURE_DEVICE_IMPL_H_
#define SERVICE_MEDIA_CAPTURE_DEVICE_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "service/media/capture/device.h"

namespace media {

class DeviceImpl final : public Device {
 public:
  DeviceImpl();
  DeviceImpl(std::string id, std::string name, std::string path);
  DeviceImpl(const DeviceImpl& other);
  DeviceImpl& operator=(const DeviceImpl& other);
  ~DeviceImpl();

  // Device:
  std::string GetId() const override;
  std::string GetName() const override;
  bool IsNonUsbDevice() const override;

  const std::string& path() const { return path_; }

 private:
  std::string id_;
  std::string name_;
  std::string path_;
};

// One of the accessor's three lists, in list order; the list owns its devices.
using DeviceList = std::vector<std::unique_ptr<DeviceImpl>>;

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_DEVICE_IMPL_H_
