// How an NPAPI object's launcher context reaches the page: each launcher event becomes a call
// of the page's DVPlugin object, handed to the browser as a "javascript:" URL for the
// instance's own frame ("_self"); a repaint asks the browser to invalidate the plug-in's area.
#ifndef PLUGINS_NPAPI_HOST_PROVIDER_H_
#define PLUGINS_NPAPI_HOST_PROVIDER_H_

#include <string>

#include "platform/npapi/np_types.h"
#include "plugins/launcher/launch_delegate.h"

namespace npapi {

class HostProvider : public launcher::LaunchDelegate {
 public:
  explicit HostProvider(NPP instance);
  ~HostProvider() override;
  HostProvider(const HostProvider&) = delete;
  HostProvider& operator=(const HostProvider&) = delete;

  // Runs `call` in the page; false when the browser refuses it (the call is dropped).
  bool CallPageScript(const std::string& call);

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
  void CallWithCode(const char* function, int code, const std::u16string& text);

  const NPP instance_;
};

}  // namespace npapi

#endif  // PLUGINS_NPAPI_HOST_PROVIDER_H_
