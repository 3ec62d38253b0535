// Sample conversions of the bus: integer or float samples to float and back, and one frame
// mapped between channel counts (mono spreads to every channel, several channels fold to mono
// by their mean, others keep the channels they share).
#ifndef PLATFORM_WASAPI_AUDIO_BUS_SAMPLE_CONVERSION_H_
#define PLATFORM_WASAPI_AUDIO_BUS_SAMPLE_CONVERSION_H_

#include <cstdint>

#include "platform/wasapi/audio_bus/stream_format.h"

namespace audio_bus {

float ReadSample(const uint8_t* data, SampleType type);
// Clamps to full scale.
void WriteSample(float value, SampleType type, uint8_t* data);
// Adds the frame (`in_channels` floats) into `out` (`out_channels` floats).
void MixFrame(const float* in, int in_channels, float* out, int out_channels);

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_SAMPLE_CONVERSION_H_
