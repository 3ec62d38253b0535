// The property bag of a device moniker: "Description", "FriendlyName" and "DevicePath" as
// texts, each only when the device script gives it.
#ifndef PLATFORM_DSHOW_DEVICE_PROPERTY_BAG_H_
#define PLATFORM_DSHOW_DEVICE_PROPERTY_BAG_H_

#include <memory>

#include "platform/com/com_object.h"
#include "platform/com/property_bag.h"
#include "platform/dshow/device_registry.h"

namespace dshow {

class DevicePropertyBag : public com::ComObject<IPropertyBag> {
 public:
  explicit DevicePropertyBag(std::shared_ptr<const DeviceEntry> device);

  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

 private:
  ~DevicePropertyBag() override = default;
  void* CastTo(REFIID iid) override;

  const std::shared_ptr<const DeviceEntry> device_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DEVICE_PROPERTY_BAG_H_
