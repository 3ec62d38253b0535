// How the control's launcher context reaches the page: each launcher event becomes the event
// of the same name of DZazoDodazevaEvents, fired to every sink with its arguments as BSTR,
// VT_I4, VT_R8 or VT_BOOL values; device lists go as the page's JSON text of them.
#ifndef PLUGINS_ACTIVEX_HOST_PROVIDER_H_
#define PLUGINS_ACTIVEX_HOST_PROVIDER_H_

#include "plugins/launcher/launch_delegate.h"

namespace activex {

class ZazoDodazeva;

class HostProvider : public launcher::LaunchDelegate {
 public:
  // `control` owns this provider.
  explicit HostProvider(ZazoDodazeva* control);
  ~HostProvider() override;
  HostProvider(const HostProvider&) = delete;
  HostProvider& operator=(const HostProvider&) = delete;

  // launcher::LaunchDelegate:
  void Invalidate(const RECT& rect) override;
  void ReceiveDevices(const launcher::DeviceList& video,
                      const launcher::DeviceList& audio) override;
  void ReceiveDevicesV2(const launcher::DeviceList& video, const launcher::DeviceList& audio,
                        const launcher::DeviceList& speakers) override;
  void OnSetDeviceResult(bool success, const std::u16string& description,
                         const std::u16string& info) override;
  void PromptHint(const std::u16string& text) override;
  void ReceiveVolume(double volume) override;
  void NotifyError(int code, const std::u16string& text) override;
  void UploadSuccessDone(int code, const std::u16string& text) override;
  void ReportStatus(const std::string& key, const std::string& value) override;
  void StopDone() override;
  void PlayStatus(int code, const std::u16string& text) override;

 private:
  ZazoDodazeva* const control_;
};

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_HOST_PROVIDER_H_
