#include "platform/cindral/half_rate_mono_converter.h"

#include <cmath>

namespace cindral {

namespace {

// One little-endian signed sample as a fraction of full scale.
float ReadSample(const uint8_t* at, int bytes_per_sample) {
  uint32_t bits = 0;
  for (int i = 0; i < bytes_per_sample; ++i)
    bits |= static_cast<uint32_t>(at[i]) << (8 * (i + 4 - bytes_per_sample));
  // The sample now sits in the top bytes of a 32-bit word.
  return static_cast<float>(static_cast<int32_t>(bits) / 2147483648.0);
}

}  // namespace

HalfRateMonoConverter::HalfRateMonoConverter() {
  // A windowed sinc cut off at a quarter of the input rate, which is the half-band filter: its
  // even taps away from the centre are zero. The Blackman window keeps the stop band about
  // 75 dB down; the gain at 0 Hz is 1.
  const int middle = kTaps / 2;
  double sum = 0.0;
  for (int n = 0; n < kTaps; ++n) {
    const int offset = n - middle;
    const double sinc = offset == 0 ? 0.5 : std::sin(M_PI * offset / 2.0) / (M_PI * offset);
    const double phase = 2.0 * M_PI * n / (kTaps - 1);
    const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    coefficients_[n] = static_cast<float>(sinc * window);
    sum += coefficients_[n];
  }
  for (float& coefficient : coefficients_)
    coefficient = static_cast<float>(coefficient / sum);
}

void HalfRateMonoConverter::Convert(const uint8_t* pcm, int frames, int channels,
                                    int bytes_per_sample, float* out) {
  const int frame_bytes = channels * bytes_per_sample;
  for (int frame = 0; frame < frames; ++frame) {
    const uint8_t* at = pcm + static_cast<size_t>(frame) * frame_bytes;
    float mono = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
      mono += ReadSample(at + channel * bytes_per_sample, bytes_per_sample);
    Push(mono / static_cast<float>(channels));
    if (frame % 2 == 1)
      out[frame / 2] = Filtered();
  }
}

void HalfRateMonoConverter::Push(float sample) {
  newest_ = (newest_ + 1) % kTaps;
  history_[newest_] = sample;
}

float HalfRateMonoConverter::Filtered() const {
  float sum = 0.0f;
  int at = newest_;
  for (int n = 0; n < kTaps; ++n) {
    sum += coefficients_[n] * history_[at];
    at = at == 0 ? kTaps - 1 : at - 1;
  }
  return sum;
}

}  // namespace cindral
