/*
 * Turns a preset index into x264's name for it by table position, so the entries must stay in
 * x264's own order.
 */
#include "service/media/encoder/encoder_presets.h"

#include "service/media/base/video_encode_params.h"

namespace media {

const char* PresetName(int32_t index) {
  static constexpr const char* kNames[kPresetCount] = {
      "ultrafast", "superfast", "veryfast", "faster", "fast",
      "medium",    "slow",      "slower",   "veryslow", "placebo"};
  if (index < 0 || index >= kPresetCount)
    return nullptr;
  return kNames[index];
}

}  // namespace media
