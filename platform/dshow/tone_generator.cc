/*
 * Turns a running frame counter into interleaved PCM. Fill asks ValueAt for one value per frame,
 * converts it to the sample width for each channel and advances the counter, which Skip moves
 * without output. The tone therefore depends on the position alone, not on how the stream is cut
 * into buffers.
 */
#include "platform/dshow/tone_generator.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace dshow {

namespace {

constexpr double kAmplitude = 0.5;

}  // namespace

ToneGenerator::ToneGenerator(int frequency_hz, int sample_rate, int channels, int bits_per_sample)
    : frequency_hz_(frequency_hz),
      sample_rate_(sample_rate),
      channels_(channels),
      bytes_per_sample_(bits_per_sample / 8) {}

// At 440 Hz and 48000 samples a second, index 48000 reduces to 0 and gives the same value as index
// 0.
double ToneGenerator::ValueAt(int64_t index) const {
  // The phase is taken modulo one period in whole samples first, so it stays exact however
  // long the stream runs.
  const int64_t in_period = (index * frequency_hz_) % sample_rate_;
  return kAmplitude * std::sin(2 * std::numbers::pi * static_cast<double>(in_period) / sample_rate_);
}

void ToneGenerator::Fill(uint8_t* data, size_t frames) {
  for (size_t frame = 0; frame < frames; ++frame, ++position_) {
    const double value = ValueAt(position_);
    for (int channel = 0; channel < channels_; ++channel) {
      switch (bytes_per_sample_) {
        // 8-bit samples are unsigned, so silence is 128 rather than 0.
        case 1:
          *data = static_cast<uint8_t>(std::lround(128.0 + 127.0 * value));
          break;
        case 2: {
          const int16_t sample = static_cast<int16_t>(std::lround(32767.0 * value));
          // Copied bytewise because the buffer need not be aligned for the sample type.
          std::memcpy(data, &sample, 2);
          break;
        }
        case 3: {
          // No integer type has 24 bits, so the low three bytes are stored one by one, lowest
          // first; the sign survives in the third.
          const int32_t sample = static_cast<int32_t>(std::lround(8388607.0 * value));
          data[0] = static_cast<uint8_t>(sample);
          data[1] = static_cast<uint8_t>(sample >> 8);
          data[2] = static_cast<uint8_t>(sample >> 16);
          break;
        }
        default: {
          const int32_t sample = static_cast<int32_t>(std::lround(2147483647.0 * value));
          std::memcpy(data, &sample, 4);
          break;
        }
      }
      data += bytes_per_sample_;
    }
  }
}

}  // namespace dshow
