#include "platform/cindral/half_rate_mono_converter.h"

#include <cmath>

namespace cindral {

namespace {

// One little-endian signed sample as a fraction of full scale. The size is known when compiled,
// so that the loop over its bytes unrolls: this runs for every sample of the capture.
template <int kBytesPerSample>
float ReadSample(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < kBytesPerSample; ++i)
    bits |= static_cast<uint32_t>(at[i]) << (8 * (i + 4 - kBytesPerSample));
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
    // sin(pi * offset / 2) is 0 at every even offset but the centre; std::sin would give a
    // rounding error there instead (about 1e-17 of a tap, below what a float sum can carry).
    const double sinc = offset == 0       ? 0.5
                        : offset % 2 == 0 ? 0.0
                                          : std::sin(M_PI * offset / 2.0) / (M_PI * offset);
    const double phase = 2.0 * M_PI * n / (kTaps - 1);
    const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    coefficients_[n] = static_cast<float>(sinc * window);
    sum += coefficients_[n];
  }
  for (int n = 0; n < kTaps; ++n) {
    coefficients_[n] = static_cast<float>(coefficients_[n] / sum);
    if (coefficients_[n] != 0.0f)
      live_taps_[live_tap_count_++] = n;
  }
}

void HalfRateMonoConverter::Convert(const uint8_t* pcm, int frames, int channels,
                                    int bytes_per_sample, float* out) {
  switch (bytes_per_sample) {
    case 2:
      return ConvertSamples<2>(pcm, frames, channels, out);
    case 3:
      return ConvertSamples<3>(pcm, frames, channels, out);
    case 4:
      return ConvertSamples<4>(pcm, frames, channels, out);
  }
}

template <int kBytesPerSample>
void HalfRateMonoConverter::ConvertSamples(const uint8_t* pcm, int frames, int channels,
                                           float* out) {
  const int frame_bytes = channels * kBytesPerSample;
  for (int frame = 0; frame < frames; ++frame) {
    const uint8_t* at = pcm + static_cast<size_t>(frame) * frame_bytes;
    float mono = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
      mono += ReadSample<kBytesPerSample>(at + channel * kBytesPerSample);
    Push(mono / static_cast<float>(channels));
    if (frame % 2 == 1)
      out[frame / 2] = Filtered();
  }
}

void HalfRateMonoConverter::Push(float sample) {
  newest_ = (newest_ + 1) % kTaps;
  history_[newest_] = sample;
  history_[newest_ + kTaps] = sample;
}

float HalfRateMonoConverter::Filtered() const {
  // Tap n weighs the sample n before the newest; the zero taps add nothing and are left out.
  const float* const newest = &history_[newest_ + kTaps];
  float sum = 0.0f;
  for (int i = 0; i < live_tap_count_; ++i) {
    const int n = live_taps_[i];
    sum += coefficients_[n] * newest[-n];
  }
  return sum;
}

}  // namespace cindral
