// The x264 parameter set of the service's own publishing road: a preset tuned for SSIM, High
// profile, then fields fixed for live streaming (no B-frames, no lookahead and no macroblock
// tree, so no picture waits for later ones; key pictures at the configured distance only; CBR
// signalling) and the encode mode's analysis effort.
#ifndef SERVICE_MEDIA_ENCODER_X264_PARAMS_H_
#define SERVICE_MEDIA_ENCODER_X264_PARAMS_H_

#include <cstdint>

#include "service/media/encoder/video_encoder_settings.h"
#include "service/media/encoder/x264_api.h"

namespace media {

// The H.264 level_idc of a level index: 0 and 1 give 10 (level 1.0) up to 15 giving 51;
// -1 (x264 chooses) for any other index.
int32_t X264LevelIdc(int32_t level_index);

// Fills `param` anew from the settings.
void BuildX264Params(const VideoEncoderSettings& settings, x264_param_t* param);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_X264_PARAMS_H_
