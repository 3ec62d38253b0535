// The x264 parameter set of the service's encoder as x264's own option names: the preset and
// tune it started from, then "name=value" pairs joined by ':' that x264_param_parse (and so the
// x264 and ffmpeg command lines) take back. The encoder logs it at every start, so the encoding
// work of a run can be repeated outside the service with the same settings.
#ifndef SERVICE_MEDIA_ENCODER_X264_OPTIONS_TEXT_H_
#define SERVICE_MEDIA_ENCODER_X264_OPTIONS_TEXT_H_

#include <string>

#include "service/media/encoder/x264_api.h"

namespace media {

// "preset=P tune=ssim profile=high options=a=1:b=2:..."; a null preset (an index outside x264's
// presets) is written as "medium", x264's defaults. The intra analysis is left out:
// x264 takes no option for it apart from the partitions.
std::string X264OptionsText(const char* preset, const x264_param_t& param);

// x264's names of the inter partitions set in `inter` ("i4x4,p8x8", or "none").
std::string X264PartitionNames(unsigned inter);

// x264's option for a rate-control method: "qp", "crf" or "bitrate".
const char* X264RateControlName(int method);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_X264_OPTIONS_TEXT_H_
