// The launcher context of one page object: it starts the service, turns each page command into
// one message of the catalog whose sending it posts to its own "IPCThread", keeps the device
// lists and the last stream text the service reported, applies the rules on live state, and
// turns the service's notifications into LaunchDelegate calls.
//
// Threads: every LaunchContext operation, every ServiceObserver notification and every
// LaunchDelegate call runs on the browser's UI thread. The IPC thread owns the channel and all
// pipe I/O; the UI thread reaches it only by posted tasks, which run there in posting order.
// The channel pointer is written on the IPC thread only while the UI thread waits for that
// thread to start or to stop, and read on the UI thread only to bind tasks.
//
// Live state: set by StartLive, StartLiveByAlias, PlayRtpByAlias and SetInfo, cleared only by
// StopLive. While live, a failed live status or an upload code above 1000 stops the live
// (as StopLive does) and raises NotifyError; upload codes up to 1000 raise UploadSuccessDone.
#ifndef PLUGINS_LAUNCHER_LAUNCH_CONTEXT_IMPL_H_
#define PLUGINS_LAUNCHER_LAUNCH_CONTEXT_IMPL_H_

#include <functional>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/time/time.h"
#include "ipc/ipc_message.h"
#include "plugins/launcher/device_entry.h"
#include "plugins/launcher/launch_context.h"
#include "plugins/launcher/service_observer.h"
#include "service/base_additions/thread_ex.h"

namespace launcher {

class LaunchDelegate;
class ServiceChannel;
class ServiceControllor;
class WindowHandlerImpl;

class LaunchContextImpl : public base::ThreadEx::Delegate,
                          public ServiceObserver,
                          public LaunchContext,
                          public base::SupportsWeakPtr<LaunchContextImpl> {
 public:
  // How StopLive waits before it sends MSG_StopLive.
  using Sleeper = std::function<void(base::TimeDelta)>;

  // On the UI thread; gives the thread its UI loop when it has none.
  explicit LaunchContextImpl(LaunchDelegate* delegate);
  ~LaunchContextImpl() override;
  LaunchContextImpl(const LaunchContextImpl&) = delete;
  LaunchContextImpl& operator=(const LaunchContextImpl&) = delete;

  LaunchDelegate* delegate() const { return delegate_; }
  WindowHandlerImpl* window_handler() const { return window_handler_.get(); }
  ServiceControllor* controller() const { return controller_.get(); }
  bool live() const { return live_; }
  // The IPC thread's loop; null before the first Launch.
  scoped_refptr<base::MessageLoopProxy> ipc_loop() const;

  void SetSleeperForTesting(Sleeper sleeper);

  // LaunchContext:
  WindowHandler* GetWindowHandler() override;
  bool Launch(const LaunchParams& params) override;
  void Detach() override;
  void SetDevice(int video_id, int audio_id, std::string encoder_params) override;
  void SetDeviceV2(int video_id, int audio_id, int speaker_id,
                   std::string encoder_params) override;
  void SetAudioCaptureDevice(int audio_id) override;
  void SetSpeakerDevice(int speaker_id) override;
  void StartPreview(bool start) override;
  void SetMixerOpen(bool open) override;
  void StartLive(std::string json) override;
  void StartLiveByAlias(std::string json) override;
  void StopLive() override;
  void PlayRtpByAlias(std::string json, std::string params) override;
  void StopPlayRtp() override;
  std::string GetLiveStream() override;
  std::string GetSystemInfo() override;
  void SetVolume(double volume) override;
  void SetPlayVolume(double volume) override;
  void SetGain(double gain) override;
  void SetEqualizerMode(int mode) override;
  void SendIMMessage(std::string json) override;
  void SetInfo(std::string json) override;

  // ServiceObserver:
  void OnServiceConnected() override;
  void OnReceivedDevices(DeviceList video, DeviceList audio) override;
  void OnReceivedDevicesV2(DeviceList video, DeviceList audio, DeviceList speakers) override;
  void OnSetDeviceResult(bool success, std::u16string description,
                         std::u16string info) override;
  void OnGetStream(std::string stream) override;
  void OnGetVolume(double level) override;
  void OnLiveStatus(bool ok, std::u16string text) override;
  void OnUploadStatus(int32_t code, std::u16string text) override;
  void OnStatusReport(std::string header, std::string report) override;
  void OnStopDone() override;
  void OnPlayStatus(int32_t code, std::u16string text) override;

  // base::ThreadEx::Delegate, on the IPC thread:
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

 private:
  // The IPC thread has made its channel: start it.
  void OnThreadCreated();
  // Takes `message` and posts its sending to the IPC thread; before the first Launch, when
  // there is no IPC thread to send it, the message is dropped.
  void SendMessage(IPC::Message* message);
  // Posts `task` to the IPC thread's loop; false (and the task dropped) without one.
  bool PostToChannel(const tracked_objects::Location& from_here, const base::Closure& task);

  LaunchDelegate* const delegate_;
  std::string uid_;
  std::string room_;
  std::string command_;
  MessageLoop* const ui_loop_;
  const scoped_refptr<base::MessageLoopProxy> ui_proxy_;
  std::string live_stream_;
  bool live_ = false;
  // Made and deleted on the IPC thread (see the file comment).
  std::unique_ptr<ServiceChannel> channel_;
  scoped_refptr<ServiceControllor> controller_;
  std::unique_ptr<base::ThreadEx> ipc_thread_;
  scoped_refptr<WindowHandlerImpl> window_handler_;
  DeviceList video_devices_;
  DeviceList audio_devices_;
  DeviceList speaker_devices_;
  // Posted by OnInit to the UI thread; does nothing once this context is gone.
  base::Closure thread_created_;
  Sleeper sleeper_;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_CONTEXT_IMPL_H_
