/*
 * Builds a parameter set by assigning over a freshly constructed MediaParams, so fields not named
 * here keep the constructor's values. The processor rule is a separate step on a finished set.
 */
#include "service/media/base/media_params_defaults.h"

namespace media {

MediaParams DefaultMediaParams(ParamsSet set, bool portrait) {
  const bool hd = set == ParamsSet::kHd;
  MediaParams params;
  // In portrait the two sets differ only in frame rate and keyframe interval.
  if (portrait) {
    params.width = 360;
    params.height = 640;
    params.limit_width = 360;
  } else {
    params.width = hd ? 1920 : 640;
    params.height = hd ? 1080 : 480;
    params.limit_width = hd ? 800 : 640;
  }
  params.frame_rate = hd ? 25 : 15;
  params.video_encode = VideoEncodeParams();
  params.video_encode.keyframe_interval = hd ? 50 : 22;
  params.sample_rate = 48000;
  params.channels = 2;
  params.bits_per_sample = 16;
  params.face_smoothing = true;
  return params;
}

void LimitToProcessors(int processors, MediaParams* params) {
  if (processors >= kFewProcessors)
    return;
  params->video_encode.encode_mode = 0;
  params->video_encode.threads = processors;
}

}  // namespace media
