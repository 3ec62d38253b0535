// What the microphone graph's sink hands on, on the microphone's streaming thread.
#ifndef SERVICE_MEDIA_FILTERS_AUDIO_SINK_OBSERVER_H_
#define SERVICE_MEDIA_FILTERS_AUDIO_SINK_OBSERVER_H_

#include <cstdint>

#include "base/time/time.h"
#include "service/media/base/audio_parameters.h"

namespace media {

class AudioSinkObserver {
 public:
  // Once, before the first buffer: the pin's audio format. (The name is spelled so.)
  virtual void OnAudoInitialized(const AudioParameters& params) = 0;
  // One buffer; `time` is when its first sample was taken, `level` always 0.0 here (the
  // audio processor measures it later). `data` is valid only during the call.
  virtual void OnAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                               double level) = 0;
  virtual ~AudioSinkObserver() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_AUDIO_SINK_OBSERVER_H_
