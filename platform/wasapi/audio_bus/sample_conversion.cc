/*
 * Converts single samples between raw bytes and floats where full scale is 1.0, and adds one frame
 * into a mix of another channel count. The bytes go through memcpy, so they need no alignment.
 */
#include "platform/wasapi/audio_bus/sample_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio_bus {

float ReadSample(const uint8_t* data, SampleType type) {
  if (type == SampleType::kFloat32) {
    float value;
    std::memcpy(&value, data, 4);
    // What is not a number plays as silence.
    return std::isfinite(value) ? value : 0.0f;
  }
  int16_t value;
  std::memcpy(&value, data, 2);
  // The range is -1.0 for -32768 up to just below 1.0 for 32767.
  return static_cast<float>(value) / 32768.0f;
}

void WriteSample(float value, SampleType type, uint8_t* data) {
  value = std::clamp(value, -1.0f, 1.0f);
  if (type == SampleType::kFloat32) {
    std::memcpy(data, &value, 4);
    return;
  }
  // 1.0 scales to 32768, one more than int16_t holds, hence the cap; -1.0 fits as -32768.
  const int16_t sample = static_cast<int16_t>(std::lrint(std::min(value * 32768.0f, 32767.0f)));
  std::memcpy(data, &sample, 2);
}

void MixFrame(const float* in, int in_channels, float* out, int out_channels) {
  if (in_channels == out_channels) {
    for (int c = 0; c < out_channels; ++c) out[c] += in[c];
  } else if (in_channels == 1) {
    for (int c = 0; c < out_channels; ++c) out[c] += in[0];
  } else if (out_channels == 1) {
    float sum = 0;
    for (int c = 0; c < in_channels; ++c) sum += in[c];
    // The mean keeps full-scale input within full scale: 1.0 and 0.5 add 0.75.
    out[0] += sum / static_cast<float>(in_channels);
  } else {
    // Stereo into six channels fills the first two; six into stereo loses the last four.
    for (int c = 0; c < std::min(in_channels, out_channels); ++c) out[c] += in[c];
  }
}

}  // namespace audio_bus
