#include "service/media/capture/device_impl.h"

#include <utility>

namespace media {

DeviceImpl::DeviceImpl() = default;

DeviceImpl::DeviceImpl(std::string id, std::string name, std::string path)
    : id_(std::move(id)), name_(std::move(name)), path_(std::move(path)) {}

DeviceImpl::DeviceImpl(const DeviceImpl& other) = default;
DeviceImpl& DeviceImpl::operator=(const DeviceImpl& other) = default;
DeviceImpl::~DeviceImpl() = default;

std::string DeviceImpl::GetId() const { return id_; }
std::string DeviceImpl::GetName() const { return name_; }

bool DeviceImpl::IsNonUsbDevice() const {
  // USB cameras carry their vendor id ("vid_046d") in the device path; the search is
  // case-sensitive, as the system writes it.
  return path_.find("vid") == std::string::npos;
}

}  // namespace media
