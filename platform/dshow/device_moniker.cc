/*
 * Opens an enumerated device, either as a property bag with its names or as a new camera or
 * microphone filter. The entry is shared with the registry, and binding a filter first checks that
 * it is still listed there. Each filter gets a callback that removes the entry.
 */
#include "platform/dshow/device_moniker.h"

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/device_property_bag.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/synthetic_camera.h"
#include "platform/dshow/synthetic_microphone.h"

namespace dshow {

DeviceMoniker::DeviceMoniker(std::shared_ptr<const DeviceEntry> device)
    : device_(std::move(device)) {}

void* DeviceMoniker::CastTo(REFIID iid) {
  return iid == IID_IMoniker ? static_cast<IMoniker*>(this) : nullptr;
}

HRESULT DeviceMoniker::BindToStorage(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid,
                                     void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (device_->bind_fails()) return E_FAIL;
  // The scoped pointer holds its own reference, so the bag is freed on return if QueryInterface
  // refuses the iid.
  com::ScopedComPtr<IPropertyBag> bag(new DevicePropertyBag(device_));
  return bag->QueryInterface(iid, object);
}

HRESULT DeviceMoniker::BindToObject(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid,
                                    void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A device that went away since the enumeration cannot be opened.
  const auto present = DeviceRegistry::Get().Devices(
      device_->camera ? CLSID_VideoInputDeviceCategory : CLSID_AudioInputDeviceCategory);
  bool found = false;
  // Entries are compared by address, so another device with the same names does not count.
  for (const auto& entry : present) found = found || entry == device_;
  if (!found) return VFW_E_NOT_FOUND;

  const DeviceEntry* entry = device_.get();
  auto forget = [entry] { DeviceRegistry::Get().Remove(entry); };
  com::ScopedComPtr<IBaseFilter> filter;
  if (device_->camera)
    filter.Reset(new SyntheticCamera(device_->camera, forget));
  else
    filter.Reset(new SyntheticMicrophone(device_->microphone, forget));
  return filter->QueryInterface(iid, object);
}

}  // namespace dshow
