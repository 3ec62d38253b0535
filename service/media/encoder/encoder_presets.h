// x264's preset names, which both encoders' preset settings index.
#ifndef SERVICE_MEDIA_ENCODER_ENCODER_PRESETS_H_
#define SERVICE_MEDIA_ENCODER_ENCODER_PRESETS_H_

#include <cstdint>

namespace media {

// "ultrafast" for 0 up to "placebo" for 9; null for any other index.
const char* PresetName(int32_t index);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODER_PRESETS_H_
