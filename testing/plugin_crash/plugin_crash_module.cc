// A module built on the launcher as the plug-ins are: LaunchTwice makes a launch context and
// launches it twice (the second Launch keeps the first one's crash handler), then deletes it.
#include <memory>

#include "plugins/launcher/launch_context.h"
#include "plugins/launcher/launch_delegate.h"
#include "plugins/launcher/launch_params.h"
#include "plugins/launcher/plugin_module.h"

namespace {

launcher::PluginModule g_plugin_module;

class SilentHost : public launcher::LaunchDelegate {
 public:
  void Invalidate(const RECT&) override {}
  void ReceiveDevices(const launcher::DeviceList&, const launcher::DeviceList&) override {}
  void ReceiveDevicesV2(const launcher::DeviceList&, const launcher::DeviceList&,
                        const launcher::DeviceList&) override {}
  void OnSetDeviceResult(bool, const std::u16string&, const std::u16string&) override {}
  void PromptHint(const std::u16string&) override {}
  void ReceiveVolume(double) override {}
  void NotifyError(int, const std::u16string&) override {}
  void UploadSuccessDone(int, const std::u16string&) override {}
  void ReportStatus(const std::string&, const std::string&) override {}
  void StopDone() override {}
  void PlayStatus(int, const std::u16string&) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool LaunchTwice() {
  SilentHost host;
  std::unique_ptr<launcher::LaunchContext> context = launcher::CreateLaunchContext(&host);
  launcher::LaunchParams params{"1", "2", "live"};
  const bool launched = context->Launch(params) && context->Launch(params);
  context.reset();
  return launched;
}
