// What an audio encoder is initialised with, taken from the microphone's format and the audio
// bit rate of the media parameters.
#ifndef SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_SETTINGS_H_
#define SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_SETTINGS_H_

#include <cstdint>

namespace media {

struct AudioEncoderSettings {
  int32_t sample_rate = 0;  // Hz.
  int32_t channels = 0;
  int32_t bits_per_sample = 0;
  int32_t bit_rate = 0;  // kbit/s.
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_SETTINGS_H_
