// The system device enumerator (CLSID_SystemDeviceEnum) over the synthetic devices.
#ifndef PLATFORM_DSHOW_SYSTEM_DEVICE_ENUM_H_
#define PLATFORM_DSHOW_SYSTEM_DEVICE_ENUM_H_

#include "platform/com/com_object.h"
#include "platform/dshow/device_interfaces.h"

namespace dshow {

// Keeps no device list of its own, so each CreateClassEnumerator call asks the registry again.
class SystemDeviceEnum : public com::ComObject<ICreateDevEnum> {
 public:
  static HRESULT CreateInstance(REFIID iid, void** object);

  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                DWORD flags) override;

 private:
  // Private, so outside code cannot delete the object or put it on the stack; its life ends
  // through its reference count.
  ~SystemDeviceEnum() override = default;
  void* CastTo(REFIID iid) override;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_SYSTEM_DEVICE_ENUM_H_
