// How a launcher context reaches the page: each host (ActiveX control, NPAPI object) turns
// these calls into its page events. Every call comes on the browser's UI thread.
#ifndef PLUGINS_LAUNCHER_LAUNCH_DELEGATE_H_
#define PLUGINS_LAUNCHER_LAUNCH_DELEGATE_H_

#include <string>

#include "plugins/launcher/device_entry.h"
#include "platform/winstub/win_types.h"

namespace launcher {

class LaunchDelegate {
 public:
  // The view should be painted again.
  virtual void Invalidate(const RECT& rect) = 0;
  virtual void ReceiveDevices(const DeviceList& video, const DeviceList& audio) = 0;
  virtual void ReceiveDevicesV2(const DeviceList& video, const DeviceList& audio,
                                const DeviceList& speakers) = 0;
  virtual void OnSetDeviceResult(bool success, const std::u16string& description,
                                 const std::u16string& info) = 0;
  // The launcher itself never calls it; the hosts offer it to the page all the same.
  virtual void PromptHint(const std::u16string& text) = 0;
  virtual void ReceiveVolume(double volume) = 0;
  virtual void NotifyError(int code, const std::u16string& text) = 0;
  virtual void UploadSuccessDone(int code, const std::u16string& text) = 0;
  virtual void ReportStatus(const std::string& key, const std::string& value) = 0;
  virtual void StopDone() = 0;
  virtual void PlayStatus(int code, const std::u16string& text) = 0;

 protected:
  // The host owns its delegate; the launcher never deletes it.
  virtual ~LaunchDelegate() = default;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_DELEGATE_H_
