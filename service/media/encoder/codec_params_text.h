// The texts the engine library's encoders are made from: the base kit's compact JSON (members
// in key order) of {"codecParams": {...}}, every value a string. Numbers are decimal text.
//
// "out_streamname" carries the output stream name, a deployment setting read from
// SORVETIL_ENCODER_STREAM_NAME (empty when unset).
#ifndef SERVICE_MEDIA_ENCODER_CODEC_PARAMS_TEXT_H_
#define SERVICE_MEDIA_ENCODER_CODEC_PARAMS_TEXT_H_

#include <cstdint>
#include <string>

#include "service/media/encoder/audio_encoder_settings.h"
#include "service/media/encoder/video_encoder_settings.h"

namespace media {

// The preset named by the engine preset ("medium" outside 0 to 9), or "faster" for any
// picture wider than it is high.
std::string EnginePresetName(int32_t engine_preset, int32_t width, int32_t height);

std::string VideoCodecParamsText(const VideoEncoderSettings& settings);
std::string AudioCodecParamsText(const AudioEncoderSettings& settings);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_CODEC_PARAMS_TEXT_H_
