// What the speaker loopback capture hands on, on its capture thread: the format once before
// the first packet (and again when a reopened endpoint delivers another rate or channel
// count), then every packet.
#ifndef SERVICE_MEDIA_CAPTURE_AUDIO_WASAPI_OBSERVER_H_
#define SERVICE_MEDIA_CAPTURE_AUDIO_WASAPI_OBSERVER_H_

#include <cstdint>

#include "base/time/time.h"
#include "service/media/base/audio_parameters.h"

namespace media {

class AudioWasapiObserver {
 public:
  // (The name is spelled so.)
  virtual void OnWasapiAudoInitialized(const AudioParameters& params) = 0;
  // 16-bit PCM; `data` is valid only during the call; `level` is always 0.0 here.
  virtual void OnWasapiAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                                     double level) = 0;
  virtual ~AudioWasapiObserver() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_AUDIO_WASAPI_OBSERVER_H_
