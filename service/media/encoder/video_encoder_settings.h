// What a video encoder is initialised with: the picture size and frame rate of the capture
// format, then the encoder settings of the media parameters.
#ifndef SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_SETTINGS_H_
#define SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_SETTINGS_H_

#include <cstdint>

#include "service/media/base/video_encode_params.h"

namespace media {

struct VideoEncoderSettings {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
  VideoEncodeParams encode;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_SETTINGS_H_
