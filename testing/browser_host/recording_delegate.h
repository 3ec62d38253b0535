// A LaunchDelegate that records every call as the page would receive it, in order, with the
// thread it came on. Waits are bounded; hooks let a test act at the moment of a call (on the
// UI thread, from inside the launcher), which shows the order of what the launcher does.
#ifndef TESTING_BROWSER_HOST_RECORDING_DELEGATE_H_
#define TESTING_BROWSER_HOST_RECORDING_DELEGATE_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/launcher/launch_delegate.h"

namespace browser_host {

struct DelegateCall {
  // The LaunchDelegate operation: "NotifyError", "ReceiveDevicesV2", ...
  std::string name;
  // Codes and flags, in argument order.
  std::vector<long long> numbers;
  // Texts in argument order, as UTF-8; device lists as the page's JSON of them.
  std::vector<std::string> texts;
  std::vector<launcher::DeviceList> lists;
  double volume = 0;
  RECT rect = {0, 0, 0, 0};
  bool on_ui_thread = false;
};

class RecordingDelegate : public launcher::LaunchDelegate {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultWait{10000};

  // Calls are expected on `ui_thread`.
  explicit RecordingDelegate(std::thread::id ui_thread);
  ~RecordingDelegate() override;

  std::vector<DelegateCall> Calls() const;
  std::vector<DelegateCall> CallsNamed(const std::string& name) const;
  size_t Count(const std::string& name) const;
  // Until `count` calls of `name` were made; false after `wait`.
  bool WaitForCount(const std::string& name, size_t count, Duration wait = kDefaultWait) const;
  // Runs `hook` on the calling thread right after each call of `name` was recorded.
  void SetHook(const std::string& name, std::function<void()> hook);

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
  void Record(DelegateCall call);

  const std::thread::id ui_thread_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<DelegateCall> calls_;                           // Guarded by lock_.
  std::map<std::string, std::function<void()>> hooks_;        // Guarded by lock_.
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_RECORDING_DELEGATE_H_
