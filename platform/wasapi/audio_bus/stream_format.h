// The formats on the virtual audio bus: an endpoint's mix format and the formats its streams
// use, as sample rate, channel count and sample type.
#ifndef PLATFORM_WASAPI_AUDIO_BUS_STREAM_FORMAT_H_
#define PLATFORM_WASAPI_AUDIO_BUS_STREAM_FORMAT_H_

#include <cstddef>

namespace audio_bus {

enum class SampleType { kFloat32, kInt16 };

struct StreamFormat {
  int sample_rate = 48000;
  int channels = 2;
  SampleType type = SampleType::kFloat32;

  size_t bytes_per_sample() const { return type == SampleType::kFloat32 ? 4 : 2; }
  size_t bytes_per_frame() const { return bytes_per_sample() * static_cast<size_t>(channels); }
  // Frames of one 10 ms period of the bus clock.
  size_t period_frames() const { return static_cast<size_t>(sample_rate) / 100; }
  bool operator==(const StreamFormat&) const = default;
};

// The bus's periods: every endpoint mixes and hands out 10 ms at a time.
inline constexpr int kPeriodMilliseconds = 10;

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_STREAM_FORMAT_H_
