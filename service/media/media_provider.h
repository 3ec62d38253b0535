// The seam between the service frame and the media pipeline. The frame's media controller
// owns the one provider and drives the pipeline through it: device lists, capture start and
// stop, audio levels, live start and stop, statistics for the status reports and the RTP
// players. Media events come back through the MediaDelegate given at creation. Every
// operation runs on the thread that created the provider, the service's main thread.
#ifndef SERVICE_MEDIA_MEDIA_PROVIDER_H_
#define SERVICE_MEDIA_MEDIA_PROVIDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "service/media/base/live_params.h"
#include "service/media/base/media_params.h"
#include "service/media/play_rtp_params.h"

namespace content {
class LogoParams;
}  // namespace content

namespace media {

class DeviceAccessor;
class MediaDelegate;

class MediaProvider {
 public:
  // A new provider whose events go to `delegate` (not owned; it must outlive the provider).
  static std::unique_ptr<MediaProvider> Create(MediaDelegate* delegate);

  virtual ~MediaProvider() = default;

  // Once, before any other operation: device lists, threads, components.
  virtual bool Initialize() = 0;
  // Stops publishing, recording and capture before the provider goes.
  virtual void Uninitialize() = 0;
  virtual DeviceAccessor* GetDeviceAccessor() = 0;
  // The microphone level, 0.0 to 1.0; GetVolume answers 1.0 while not capturing.
  virtual void SetVolume(double level) = 0;
  virtual double GetVolume() = 0;
  // 0.0 to 3.0.
  virtual void SetGain(double gain) = 0;
  // 1 to 3.
  virtual void SetEqualizerMode(int32_t mode) = 0;
  // Has no effect.
  virtual void Reserved(int64_t value) = 0;
  virtual void SetRenderSize(int32_t width, int32_t height) = 0;
  // The logos of the next capture start (not owned; null for none).
  virtual void SetWatermark(const content::LogoParams* watermark) = 0;
  virtual bool StartCapture(const MediaParams& params) = 0;
  virtual void StopCapture() = 0;
  virtual bool ResetAudioCaptureDevice(std::string device_name) = 0;
  virtual void EnableFaceSmoothing(bool on) = 0;
  // False when no capture start has made a data sender yet.
  virtual bool StartLive(const LiveParams& params, bool by_alias) = 0;
  // Stops publishing and capture.
  virtual void StopLive() = 0;
  // The data sender's send speed; 0.0 with the outputs untouched without a sender.
  virtual float GetSendSpeed(int32_t* first, int32_t* second) = 0;
  virtual std::string GetSenderInfo() = 0;
  // The video encoder's figures; 15 and 800.0 without one.
  virtual int32_t GetFrameRate() = 0;
  virtual float GetBitrate() = 0;
  // Plays `alias` (or, when empty, the local profile's alias list) on `speaker_device`.
  virtual void Play(const char* alias, const char* speaker_device) = 0;
  virtual void PlayRtpByAlias(const PlayRtpParams& params) = 0;
  virtual void StopPlay(const char* alias) = 0;
  virtual void FindPlayer(const char* alias, int32_t value) = 0;
  virtual void SetPlayerAudioDevice(const char* alias, const char* device) = 0;
  // Speaker loopback mixed into the microphone audio, while capturing.
  virtual void OpenMixer(bool open) = 0;
  virtual void SetPlayVolume(const char* alias, double volume) = 0;
  virtual void EnableInteractive(bool on) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_MEDIA_PROVIDER_H_
