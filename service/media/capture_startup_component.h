// The media provider's view of one capture start: camera, microphone and, on demand, speaker
// loopback, opened for the devices it was made for. It exists only while capturing; its
// destruction stops all capture (and still reaches the router, which outlives it).
#ifndef SERVICE_MEDIA_CAPTURE_STARTUP_COMPONENT_H_
#define SERVICE_MEDIA_CAPTURE_STARTUP_COMPONENT_H_

#include <cstdint>
#include <string>

#include "service/media/base/audio_parameters.h"
#include "service/media/capture/capture_request.h"

namespace media {

class CaptureRouterComponent;

class CaptureStartupComponent {
 public:
  virtual ~CaptureStartupComponent() = default;

  // Opens and runs the devices; captured data goes to `router`. False when a device cannot
  // be opened or run (the reason is logged).
  virtual bool Start(const CaptureRequest& request, CaptureRouterComponent* router) = 0;
  // The microphone's mix level; false when the device cannot set it.
  virtual bool SetVolume(double level) = 0;
  virtual double GetVolume() = 0;
  // Gain and equalizer through the microphone's audio effect filter; false when that cannot
  // apply the gain.
  virtual bool SetMicrophoneGain(double gain) = 0;
  virtual void SetMicrophoneEqualizer(int32_t mode) = 0;
  // Switches the microphone while capturing.
  virtual void ResetAudioDevice(std::string device_name) = 0;
  // Speaker loopback capture in `settings`' format; false when it cannot start.
  virtual bool StartSpeaker(const AudioParameters& settings) = 0;
  virtual void StopSpeaker() = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_STARTUP_COMPONENT_H_
