// The audio processing settings: the first four go to the audio processor, the last five are
// copied into the AudioParameters that the start of capture builds. Part of MediaParams; the
// media profile also keeps one as its audio section (profile.xml's "audio").
#ifndef SERVICE_MEDIA_BASE_AUDIO_PROCESS_PARAMS_H_
#define SERVICE_MEDIA_BASE_AUDIO_PROCESS_PARAMS_H_

#include <cstdint>

namespace media {

struct AudioProcessParams {
  float gain = 1.0f;                 // "gain": the processor's software gain.
  int32_t normalize = 1;             // "normalize".
  int32_t normalize_regain_volume = 1;  // "normalize_regainvolume".
  bool channel_mixing = false;       // "channel_mixing".
  int32_t audio_delay = 0;           // "audio_delay", ms: the AudioParameters' delay.
  bool process_open = false;         // "audio_process_open".
  float audio_gain = 1.0f;           // "audio_gain": the page's gain.
  int32_t equalizer_mode = 1;        // "audio_equalizer_mode", 1-3.
  int32_t audio_bit_rate = 128;      // "audio_quantity", kbit/s: the AAC bit rate.

  bool operator==(const AudioProcessParams& other) const = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_AUDIO_PROCESS_PARAMS_H_
