/*
 * Answers a device category with an enumerator over monikers, one made for each device the
 * registry lists at the time of the call.
 */
#include "platform/dshow/system_device_enum.h"

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/device_moniker.h"
#include "platform/dshow/device_registry.h"
#include "platform/dshow/moniker_enumerator.h"

namespace dshow {

HRESULT SystemDeviceEnum::CreateInstance(REFIID iid, void** object) {
  // The scoped pointer holds a reference during the query, so a refused `iid` frees the object on
  // return.
  com::ScopedComPtr<ICreateDevEnum> enumerator(new SystemDeviceEnum);
  return enumerator->QueryInterface(iid, object);
}

void* SystemDeviceEnum::CastTo(REFIID iid) {
  return iid == IID_ICreateDevEnum ? static_cast<ICreateDevEnum*>(this) : nullptr;
}

HRESULT SystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                                DWORD /*flags*/) {
  // The result is cleared before the listing, so an empty category leaves it null. Callers must
  // compare with S_OK, because S_FALSE passes SUCCEEDED.
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  std::vector<com::ScopedComPtr<IMoniker>> monikers;
  for (auto& device : DeviceRegistry::Get().Devices(category))
    monikers.emplace_back(new DeviceMoniker(device));
  // An empty category answers S_FALSE and no enumerator, as on the platform.
  if (monikers.empty()) return S_FALSE;
  *enumerator = new MonikerEnumerator(std::move(monikers), 0);
  (*enumerator)->AddRef();
  return S_OK;
}

}  // namespace dshow
