// The launcher framework as the plug-in hosts see it: one LaunchContext per page object. Each
// page method but GetVersion becomes one call here, on the browser's UI thread; page events
// come back through the LaunchDelegate, on the same thread.
//
//   std::unique_ptr<launcher::LaunchContext> context = launcher::CreateLaunchContext(&host);
//   context->Launch({"123", "7", ""});      // starts the service
//   context->SetDeviceV2(vid, aid, sid, json);
//
// Texts are 8-bit: UTF-8 where they are text.
#ifndef PLUGINS_LAUNCHER_LAUNCH_CONTEXT_H_
#define PLUGINS_LAUNCHER_LAUNCH_CONTEXT_H_

#include <memory>
#include <string>

#include "plugins/launcher/launch_params.h"

namespace launcher {

class LaunchDelegate;
class WindowHandler;

class LaunchContext {
 public:
  virtual ~LaunchContext() = default;

  // Never null; owned by the context.
  virtual WindowHandler* GetWindowHandler() = 0;
  // Starts (or restarts) the IPC thread, its channel and the service; false when the thread
  // could not be started.
  virtual bool Launch(const LaunchParams& params) = 0;
  // No notification reaches this context or its window handler from now on.
  virtual void Detach() = 0;

  // Device ids are the page's numbers of the device lists (DeviceEntry::id).
  virtual void SetDevice(int video_id, int audio_id, std::string encoder_params) = 0;
  virtual void SetDeviceV2(int video_id, int audio_id, int speaker_id,
                           std::string encoder_params) = 0;
  virtual void SetAudioCaptureDevice(int audio_id) = 0;
  virtual void SetSpeakerDevice(int speaker_id) = 0;
  virtual void StartPreview(bool start) = 0;
  virtual void SetMixerOpen(bool open) = 0;
  virtual void StartLive(std::string json) = 0;
  virtual void StartLiveByAlias(std::string json) = 0;
  virtual void StopLive() = 0;
  virtual void PlayRtpByAlias(std::string json, std::string params) = 0;
  virtual void StopPlayRtp() = 0;
  // The stream the service last answered a start with; empty before.
  virtual std::string GetLiveStream() = 0;
  // JSON facts about this machine (system_info.h).
  virtual std::string GetSystemInfo() = 0;
  virtual void SetVolume(double volume) = 0;
  virtual void SetPlayVolume(double volume) = 0;
  virtual void SetGain(double gain) = 0;
  virtual void SetEqualizerMode(int mode) = 0;
  virtual void SendIMMessage(std::string json) = 0;
  virtual void SetInfo(std::string json) = 0;
};

// A context for `delegate` (not owned; it must outlive the context). The first context of a
// thread also gives the thread its UI message loop, driven by the browser's own loop.
std::unique_ptr<LaunchContext> CreateLaunchContext(LaunchDelegate* delegate);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_CONTEXT_H_
