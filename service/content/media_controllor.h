// The command side of the service: every plug-in message arrives here on the main thread and
// becomes calls of the media provider. It keeps the session (user, room, the stream being
// published, the chosen devices), answers with the device lists, the device result, the
// stream confirmation and the stop confirmation, owns the media handler that turns media
// events into messages, the media provider and the media profile, and lets the status
// reporter read its state.
//
// Device settings (MSG_Set_Device, MSG_Set_DeviceV2) take effect in a task of their own after
// the messages already waiting: settings that arrive one behind the other, before the first of
// them took effect, take effect as the last of them (the page's clicks through cameras and
// formats, a script that repeats its setting). Any other command lets the waiting setting take
// effect first, so every command still acts in the page's order. Each setting is answered, in
// the page's order (DeviceSettingAnswers): a superseded one with the answer of the setting
// that took effect in its place. While live, a setting whose encoder parameters are no JSON
// object is refused and answered so at once, and the live goes on unchanged.
//
// Every page value is taken as it comes: JSON commands count only when they are objects with
// the required members of the required kinds; out-of-range levels are logged as failed checks
// (never a dialog, which would stop the main thread) and passed on; tokens never reach the log
// or a report.
#ifndef SERVICE_CONTENT_MEDIA_CONTROLLOR_H_
#define SERVICE_CONTENT_MEDIA_CONTROLLOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/weak_ptr.h"

#include "ipc_messages/device_info.h"
#include "service/content/device_choice_file.h"
#include "service/content/device_setting_answers.h"
#include "service/content/im_text_forwarder.h"
#include "service/content/ipc/channel_observer.h"

struct InitPluginParams;

namespace base {
class TickClock;
}  // namespace base

namespace media {
struct LiveParams;
class LocalProfile;
class MediaDelegate;
class MediaProvider;
}  // namespace media

namespace content {

class LiveIdentity;
class MediaHandler;
class MediaProfile;

class MediaControllor : public ChannelObserver {
 public:
  using ProviderFactory =
      std::function<std::unique_ptr<media::MediaProvider>(media::MediaDelegate* delegate)>;

  // What the controller is made with; the defaults are the service's own.
  struct Dependencies {
    Dependencies();
    Dependencies(Dependencies&& other);
    ~Dependencies();

    std::unique_ptr<MediaProfile> media_profile;
    // The switches the page sets (protocol, portrait); not owned.
    media::LocalProfile* local_profile;
    ProviderFactory provider_factory;
    // Paces the preview pictures; null for the system's clock. Not owned.
    const base::TickClock* tick_clock = nullptr;
    std::string live_identity_name;
  };

  MediaControllor();
  explicit MediaControllor(Dependencies dependencies);
  // Deletes the provider before the handler it calls.
  ~MediaControllor() override;
  MediaControllor(const MediaControllor&) = delete;
  MediaControllor& operator=(const MediaControllor&) = delete;

  // Registers with the channel context, makes the live identity, the handler and the
  // provider, and initialises the provider; false (logged) when that fails, the controller
  // still passing every command on.
  bool Initialize();
  // Stops a running live and uninitialises the provider.
  void Shutdown();

  // The provider's capture size: answers the device setting.
  void OnDeviceResult(int32_t width, int32_t height);
  void SetRenderSize(int32_t width, int32_t height);
  void SendDevices();

  // ChannelObserver:
  void OnChannelConnected() override;
  void OnMessageReceived(const IPC::Message& message) override;

  // For the status reporter.
  const std::string& alias() const { return alias_; }
  const std::string& app_id() const { return app_id_; }
  int32_t cs_id() const { return cs_id_; }
  media::MediaProvider* media_provider() const { return media_provider_.get(); }
  int32_t room() const { return room_; }
  const std::string& stream_id() const { return stream_id_; }
  int32_t protocol() const;
  const std::string& video_device_name() const { return video_device_name_; }

  // Session state, for tests.
  int64_t user_id() const { return user_id_; }
  bool live() const { return live_; }
  const std::string& play_alias() const { return play_alias_; }
  const std::string& video_device_id() const { return video_device_id_; }
  const std::string& audio_device() const { return audio_device_; }
  const std::string& speaker_device() const { return speaker_device_; }
  bool device_ok() const { return device_ok_; }
  MediaHandler* media_handler() const { return media_handler_.get(); }

 private:
  void OnMessageInitPlugin(const InitPluginParams& params);
  void OnMessageStartLive(const std::u16string& json);
  void OnMessageStartLiveByAlias(const std::u16string& json);
  void OnMessagePlayRtpByAlias(const std::u16string& json, const std::u16string& play_params);
  void OnMessageStopPlayRtp();
  void OnMessageStopLive();
  void OnMessageSetDevice(const std::string& video, const std::string& audio,
                          const std::string& encoder_params);
  void OnMessageSetDeviceV2(const std::string& video, const std::string& audio,
                            const std::string& speakers, const std::string& encoder_params);
  void OnMessagePreview(bool on);
  void OnMessageSetVolume(double volume);
  void OnMessageSetPlayVolume(double volume);
  void OnMessageSetGain(double gain);
  void OnMessageSetEqualizerMode(int32_t mode);
  void OnMessageSendIMMessage(const std::u16string& text);
  void OnMessageSetInfo(const std::u16string& json);
  void OnMessageSetAudioCaptureDevice(const std::string& name);
  void OnMessageSetSpeakerDevice(const std::string& name);
  void OnMessageMixerOpen(bool open);

  // Reads M's fields and calls the handler with them; an unreadable message is reported by
  // the catalog and dropped.
  template <class M, class Handler>
  void Dispatch(const IPC::Message& message, Handler handler);

  // A device setting as the page sent it (MSG_Set_Device has no speakers).
  struct DeviceSetting {
    bool v2 = false;
    std::string video;
    std::string audio;
    std::string speakers;
    std::string encoder_params;
  };
  // A device setting arrived: it waits to take effect (replacing one that waits), or is
  // refused at once.
  void TakeDeviceSetting(DeviceSetting setting);
  // The waiting device setting, if any, takes effect.
  void ApplyPendingSetting();
  void ApplyPostedSetting();
  void ApplySetting(const DeviceSetting& setting);
  // The answers due to the page, in its order.
  void SendDueAnswers();
  // The shared part of both device settings, from choosing the parameters to the answer of
  // a failed start.
  void StartCaptureFor(const std::string& video, const std::string& audio);
  void StoreDeviceChoices() const;
  // The provider's start; marks the live and starts the status reports only when it starts.
  bool StartLiveWith(const media::LiveParams& params, bool by_alias);
  void StartStatusReport();
  void StopStatusReport();
  // How many preview pictures went to the plug-in up to `moment`: where the preview stopped
  // and came back shows in the log.
  void LogPreviewPictures(const char* moment) const;

  Dependencies dependencies_;
  const DeviceChoiceFile device_choice_file_;
  const ImTextForwarder im_text_forwarder_;
  bool registered_ = false;
  // The cameras of the last MSG_DevicesV2, in which the device settings look the page's
  // value up.
  std::vector<DeviceInfo> video_device_table_;

  // Destroyed in reverse order: the provider first, the session texts last.
  int64_t user_id_ = 0;
  int32_t room_ = 0;
  std::string alias_;
  std::string stream_id_;
  std::string app_id_;
  std::string play_alias_;
  int32_t cs_id_ = 0;
  bool live_ = false;
  std::unique_ptr<LiveIdentity> live_identity_;
  std::string video_device_name_;
  std::string video_device_id_;
  std::string speaker_device_;
  std::string audio_device_;
  std::unique_ptr<MediaProfile> media_profile_;
  std::unique_ptr<MediaHandler> media_handler_;
  std::unique_ptr<media::MediaProvider> media_provider_;
  bool device_ok_ = false;
  // The device setting waiting to take effect, and whether its task is posted.
  std::optional<DeviceSetting> pending_setting_;
  bool apply_posted_ = false;
  // The settings the waiting one replaced.
  int32_t superseded_settings_ = 0;
  DeviceSettingAnswers answers_;
  base::WeakPtrFactory<MediaControllor> weak_factory_{this};
};

}  // namespace content

#endif  // SERVICE_CONTENT_MEDIA_CONTROLLOR_H_
