// Converts the speaker loopback's interleaved 16-bit samples to the microphone's rate and
// channel count (one or two channels on each side), so that the router can mix the two
// streams sample by sample: stereo to mono averages the pair, mono to stereo doubles each
// sample, and each channel is resampled by a ResamplerChannel.
#ifndef SERVICE_MEDIA_AUDIO_AUDIO_RESAMPLER_H_
#define SERVICE_MEDIA_AUDIO_AUDIO_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/media/audio/resampler_channel.h"

namespace media {

class AudioResampler {
 public:
  static constexpr int kMaxChannels = 2;

  AudioResampler();
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Makes a new state (the old one goes). Refused, leaving no state, for channel counts
  // outside 1 to kMaxChannels and rates below 1.
  bool Setup(int output_channels, int input_channels, int32_t output_rate, int32_t input_rate);
  void Reset();
  bool has_state() const { return state_.has_value(); }

  // Output rate / input rate; 0 without a state.
  float ratio() const;

  // Converts `input_bytes` bytes of input into at most `capacity` output samples. Returns the
  // bytes produced, or -1 without a state or buffers.
  int64_t Convert(const int16_t* input, size_t input_bytes, int16_t* output, size_t capacity);

  // The channels' converters, for tests; null without a state.
  const ResamplerChannel* channel(int index) const;

 private:
  struct State {
    float ratio;
    int input_channels;
    int output_channels;
    int32_t input_rate;
    int32_t output_rate;
    std::vector<ResamplerChannel> channels;  // The smaller channel count of the two.
  };

  std::optional<State> state_;
  // Grown, never shrunk, so steady packets allocate nothing.
  std::vector<int16_t> scratch_;
  std::vector<int16_t> split_[kMaxChannels];
  std::vector<int16_t> converted_[kMaxChannels];
};

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_AUDIO_RESAMPLER_H_
