// The moniker of one synthetic device: binds to its property bag or to a new filter for it.
#ifndef PLATFORM_DSHOW_DEVICE_MONIKER_H_
#define PLATFORM_DSHOW_DEVICE_MONIKER_H_

#include <memory>

#include "platform/com/com_object.h"
#include "platform/dshow/device_interfaces.h"
#include "platform/dshow/device_registry.h"

namespace dshow {

class DeviceMoniker : public com::ComObject<IMoniker> {
 public:
  explicit DeviceMoniker(std::shared_ptr<const DeviceEntry> device);

  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) override;
  HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) override;

 private:
  ~DeviceMoniker() override = default;
  void* CastTo(REFIID iid) override;

  const std::shared_ptr<const DeviceEntry> device_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_DEVICE_MONIKER_H_
