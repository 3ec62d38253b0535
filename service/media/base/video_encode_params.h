// The video encoder's settings: what the x264 encoder and the engine-library encoder are
// configured with. Part of MediaParams and copied by value into the encode context's tasks.
// The defaults are those of the general parameter set; the HD set differs only in its
// key-frame interval (media_params_defaults.h).
#ifndef SERVICE_MEDIA_BASE_VIDEO_ENCODE_PARAMS_H_
#define SERVICE_MEDIA_BASE_VIDEO_ENCODE_PARAMS_H_

#include <cstdint>

namespace media {

// x264's preset names, indexed by x264_preset and engine_preset.
inline constexpr int32_t kPresetCount = 10;

// Values of rate_control_mode; any other value is average bit rate.
enum RateControlMode : int32_t {
  RATE_CONTROL_ABR = 0,
  RATE_CONTROL_CQP = 1,
  RATE_CONTROL_CRF = 2,
};

struct VideoEncodeParams {
  float qcompress = 0.6f;        // Rate-control quantiser compression.
  int32_t level_index = 9;       // 0-15; 9 is level 3.1.
  int32_t keyframe_interval = 22;  // Frames; the largest distance between key frames.
  int32_t rate_control_mode = RATE_CONTROL_ABR;
  int32_t bit_rate = 1000;         // kbit/s: the target, and the engine encoder's rates.
  int32_t max_bit_rate = 1000;     // kbit/s: the VBV maximum rate.
  int32_t vbv_buffer_size = 1000;  // kbit.
  int32_t rate_tolerance = 10;     // Percent.
  int32_t min_quantizer = 10;
  int32_t max_quantizer = 35;
  int32_t quality = 10;            // Constant quantiser and constant rate factor.
  int32_t x264_preset = 6;         // 0-9: "ultrafast" ... "placebo".
  int32_t threads = 2;
  int32_t encode_mode = 1;         // Analysis effort: 0 fast, 2 thorough, others medium.
  int32_t engine_preset = 5;       // The engine encoder's preset; outside 0-9 "medium".

  bool operator==(const VideoEncodeParams& other) const = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_VIDEO_ENCODE_PARAMS_H_
