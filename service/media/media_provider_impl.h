// The one MediaProvider. It owns the pipeline's long-lived objects and wires them together:
// the device accessor, the capture start-up of the running capture, the capture router, the
// preview renderer, the encode context, the live and record start-ups and the stream player.
// It is also the renderer's RenderDelegate and the senders' LiveEventHandler, and forwards
// both to the media delegate. The components come from a factory; one the factory does not
// make stays absent and the provider answers as without it.
//
// The provider enters a single-threaded COM apartment on its thread for its life: device
// enumeration and the capture graphs rely on it. Main thread only.
#ifndef SERVICE_MEDIA_MEDIA_PROVIDER_IMPL_H_
#define SERVICE_MEDIA_MEDIA_PROVIDER_IMPL_H_

#include <memory>
#include <optional>

#include "base/memory/weak_ptr.h"
#include "base/threading/thread_checker.h"
#include "platform/com/scoped_com_initializer.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/live_params.h"
#include "service/media/base/media_params.h"
#include "service/media/capture_setting.h"
#include "service/media/live_event_handler.h"
#include "service/media/media_provider.h"
#include "service/media/render_delegate.h"

namespace media {

class CaptureRouterComponent;
class CaptureStartupComponent;
class DataSenderComponent;
class DeviceAccessorImpl;
class EncodeContextComponent;
class EncoderStatistics;
class LiveStartupComponent;
class LocalProfile;
class MediaComponentFactory;
class PlayerComponent;
class PreviewSwitch;
class RecordStartupComponent;
class RendererComponent;

class MediaProviderImpl : public MediaProvider, public RenderDelegate, public LiveEventHandler {
 public:
  // The process-wide local profile.
  MediaProviderImpl(MediaDelegate* delegate, std::unique_ptr<MediaComponentFactory> factory);
  // `local_profile` is not owned and outlives the provider.
  MediaProviderImpl(MediaDelegate* delegate, std::unique_ptr<MediaComponentFactory> factory,
                    LocalProfile* local_profile);
  // Destroys the player, the record and live start-ups, a capture start-up that still runs
  // (it still reaches the router), the encode context, the renderer, the router and the
  // device accessor, in this order; then leaves the apartment.
  ~MediaProviderImpl() override;
  MediaProviderImpl(const MediaProviderImpl&) = delete;
  MediaProviderImpl& operator=(const MediaProviderImpl&) = delete;

  // MediaProvider:
  bool Initialize() override;
  void Uninitialize() override;
  DeviceAccessor* GetDeviceAccessor() override;
  void SetVolume(double level) override;
  double GetVolume() override;
  void SetGain(double gain) override;
  void SetEqualizerMode(int32_t mode) override;
  void Reserved(int64_t value) override;
  void SetRenderSize(int32_t width, int32_t height) override;
  void SetWatermark(const content::LogoParams* watermark) override;
  // The page's device setting; it shows the preview again. While live, a setting equal to the
  // running one changes nothing (no new capture, recording or sender) and is answered with the
  // running capture's size; any other starts the capture anew, and the live goes on with the
  // new devices: in the running sender's stream when that sender carries new captures of the
  // road the page set (the RTP road's), else through a new sender of that road started with
  // the parameters of the live's last start. When the capture or that start fails, the live
  // ends with a live error. A capture that replaces another ends that one's recording and begins
  // its own. A true answer is followed by one device result.
  bool StartCapture(const MediaParams& params) override;
  // The page's preview off. While live only the preview pictures end: the capture, its
  // recording and the live go on (the live's stop ends the capture). Outside a live it stops
  // the capture and its recording. The preview stays off until the page's next device
  // setting.
  void StopCapture() override;
  bool ResetAudioCaptureDevice(std::string device_name) override;
  void EnableFaceSmoothing(bool on) override;
  // Starts the sender. After a stop it first runs the capture again with the parameters of
  // the last StartCapture; when that fails, or the page set no devices yet, or the sender
  // cannot start, the live is refused with a live error. A start while live restarts the
  // publishing road (the sender stops, then starts); the capture and its recording go on.
  bool StartLive(const LiveParams& params, bool by_alias) override;
  // Stops the sender and the capture (and so the recording), also while the preview is off.
  void StopLive() override;
  float GetSendSpeed(int32_t* first, int32_t* second) override;
  std::string GetSenderInfo() override;
  int32_t GetFrameRate() override;
  float GetBitrate() override;
  void Play(const char* alias, const char* speaker_device) override;
  void PlayRtpByAlias(const PlayRtpParams& params) override;
  void StopPlay(const char* alias) override;
  void FindPlayer(const char* alias, int32_t value) override;
  void SetPlayerAudioDevice(const char* alias, const char* device) override;
  void OpenMixer(bool open) override;
  void SetPlayVolume(const char* alias, double volume) override;
  void EnableInteractive(bool on) override;

  // RenderDelegate:
  void OnVolume(double level) override;
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override;

  // LiveEventHandler:
  void OnLiveStarted() override;
  void OnQualityLevel(int32_t level) override;
  void OnLiveError(int32_t code, const std::string& message) override;
  void OnUploadStatus(int32_t code, const std::string& message) override;

 private:
  class RouterDelegate;

  // A capture start; `for_page` when the page set the devices. The device result and the
  // volume of a capture that a live runs again are no answer to the page, which asked
  // nothing: they are not passed on.
  bool RunCapture(const MediaParams& params, bool for_page);
  // Ends the capture and its recording.
  void EndCapture();
  void SetPreviewOn(bool on);
  // A device setting that changed nothing is answered with the size of the capture that
  // runs, once that is known, after the setting's call returned (as a capture that starts
  // answers).
  void AnswerFromRunningCapture();
  void AnswerDeviceSetting(int32_t width, int32_t height);
  // Starts the current sender with the live's last parameters and marks the live living;
  // refuses the live when the sender cannot start.
  bool StartSender();
  // The live is not living, and the page hears it as a broken live; false.
  bool RefuseLive(const char* reason, int32_t code, const char* text);
  // The router's device result, on its way to the delegate.
  void OnRouterDeviceResult(int32_t width, int32_t height);

  // The current data sender; null without a live start-up or before a capture start.
  DataSenderComponent* data_sender() const;
  // The video encoder's figures reached through the live start-up's encode context; null
  // when any of the three is missing.
  const EncoderStatistics* LiveEncoderStatistics() const;
  void PlayWithDefaultToken(const std::string& alias, const std::string& speaker_device);

  const com::ScopedCOMInitializer com_initializer_;
  MediaDelegate* const delegate_;
  LocalProfile* const local_profile_;
  const std::unique_ptr<MediaComponentFactory> factory_;
  // What the router tells the delegate passes through here; made before the router.
  const std::unique_ptr<RouterDelegate> router_delegate_;
  std::unique_ptr<DeviceAccessorImpl> device_accessor_;
  std::unique_ptr<CaptureStartupComponent> capture_startup_;
  std::unique_ptr<CaptureRouterComponent> capture_dispatch_router_;
  std::unique_ptr<RendererComponent> render_frame_;
  // The renderer's seat among the router's observers; null without a renderer.
  std::unique_ptr<PreviewSwitch> preview_switch_;
  std::unique_ptr<EncodeContextComponent> encode_context_;
  std::unique_ptr<LiveStartupComponent> live_startup_;
  std::unique_ptr<RecordStartupComponent> record_startup_;
  std::unique_ptr<PlayerComponent> player_;
  const content::LogoParams* watermark_ = nullptr;
  // The audio settings of the last capture start, for the speaker loopback.
  AudioParameters loopback_settings_;
  // The parameters of the last capture start (the devices and settings the page set last),
  // for a live that starts after a stop.
  MediaParams last_capture_params_;
  bool has_capture_params_ = false;
  // The parameters of the live's last start, for a capture the page starts while live.
  LiveParams live_params_;
  bool live_by_alias_ = false;
  bool capturing_ = false;
  // What the running capture was started with; none while nothing captures.
  std::optional<CaptureSetting> running_setting_;
  // The running capture's output size, once its device result came.
  bool has_running_size_ = false;
  int32_t running_width_ = 0;
  int32_t running_height_ = 0;
  // Device settings that changed nothing before the running capture's size was known: the
  // size answers each of them too.
  int32_t owed_device_results_ = 0;
  // Set by a capture start that a live made, until the first device result and the first
  // volume of that capture have come (or the page set the microphone anew).
  bool unasked_device_result_ = false;
  bool unasked_volume_ = false;
  base::ThreadChecker thread_checker_;
  base::WeakPtrFactory<MediaProviderImpl> weak_factory_{this};
};

}  // namespace media

#endif  // SERVICE_MEDIA_MEDIA_PROVIDER_IMPL_H_
