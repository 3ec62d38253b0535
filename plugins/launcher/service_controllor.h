// The plug-in's side of the message catalog, on the browser's UI thread: it reads every
// message the service sends, by its type, and tells each registered observer (the launcher
// context first, then the window handler) in registration order. A message that cannot be
// read, or of a type the plug-in does not handle, is dropped without a word; the channel
// stays up.
#ifndef PLUGINS_LAUNCHER_SERVICE_CONTROLLOR_H_
#define PLUGINS_LAUNCHER_SERVICE_CONTROLLOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc_messages/device_info.h"
#include "plugins/launcher/device_entry.h"
#include "plugins/launcher/service_channel.h"
#include "plugins/launcher/service_observer.h"
#include "service/content/ipc/supports_observer.h"

namespace launcher {

class ServiceControllor : public ServiceChannel::Delegate,
                          public content::SupportsObserver<ServiceObserver> {
 public:
  ServiceControllor();
  ServiceControllor(const ServiceControllor&) = delete;
  ServiceControllor& operator=(const ServiceControllor&) = delete;

  // The page's list of devices: each id the hash of the unique id; flags only for video.
  static DeviceList ToDeviceList(const std::vector<DeviceInfo>& devices, bool keep_flags);

  // ServiceChannel::Delegate:
  void OnMessageReceived(const IPC::Message& message) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;
  void OnLaunchFailed() override;

 private:
  ~ServiceControllor() override;

  void OnMessageRender(const IPC::Message& message);
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SERVICE_CONTROLLOR_H_
