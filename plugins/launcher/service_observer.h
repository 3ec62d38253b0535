// What the service reports, as the ServiceControllor hands it to the launcher context and the
// window handler (in that order), on the browser's UI thread. Every operation has an empty
// default, so each observer overrides only what it handles. Lists and texts come by value:
// each observer gets its own copy.
#ifndef PLUGINS_LAUNCHER_SERVICE_OBSERVER_H_
#define PLUGINS_LAUNCHER_SERVICE_OBSERVER_H_

#include <cstdint>
#include <string>

#include "base/process/shared_memory.h"
#include "ipc_messages/render_param.h"
#include "plugins/launcher/device_entry.h"

namespace launcher {

class ServiceObserver {
 public:
  // The service's hello arrived.
  virtual void OnServiceConnected() {}
  // The channel failed or the service went away.
  virtual void OnServiceError() {}
  // Another page took the service over.
  virtual void OnConnectConflict() {}
  // One preview picture in a shared section. The descriptor stays the controller's and is
  // closed once every observer has returned: an observer that needs it later keeps a duplicate.
  virtual void OnRender(base::SharedMemoryHandle /*section*/, uint32_t /*size*/,
                        RenderParam /*param*/) {}
  virtual void OnReceivedDevices(DeviceList /*video*/, DeviceList /*audio*/) {}
  virtual void OnReceivedDevicesV2(DeviceList /*video*/, DeviceList /*audio*/,
                                   DeviceList /*speakers*/) {}
  virtual void OnSetDeviceResult(bool /*success*/, std::u16string /*description*/,
                                 std::u16string /*info*/) {}
  virtual void OnGetStream(std::string /*stream*/) {}
  virtual void OnGetVolume(double /*level*/) {}
  virtual void OnLiveStatus(bool /*ok*/, std::u16string /*text*/) {}
  virtual void OnUploadStatus(int32_t /*code*/, std::u16string /*text*/) {}
  virtual void OnStatusReport(std::string /*header*/, std::string /*report*/) {}
  virtual void OnStopDone() {}
  virtual void OnPlayStatus(int32_t /*code*/, std::u16string /*text*/) {}
  // The service program could not be started.
  virtual void OnLaunchFailed() {}

 protected:
  virtual ~ServiceObserver() = default;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SERVICE_OBSERVER_H_
