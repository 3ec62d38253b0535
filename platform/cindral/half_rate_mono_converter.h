// Turns interleaved integer PCM into mono at half its rate: the channels are averaged, then a
// half-band low-pass filter keeps what the lower rate can carry and every second sample is
// kept. The filter's history carries from one call to the next, so the output of successive
// calls is one continuous signal.
#ifndef PLATFORM_CINDRAL_HALF_RATE_MONO_CONVERTER_H_
#define PLATFORM_CINDRAL_HALF_RATE_MONO_CONVERTER_H_

#include <array>
#include <cstdint>

namespace cindral {

class HalfRateMonoConverter {
 public:
  // Odd, so that the filter is symmetric about one tap.
  static constexpr int kTaps = 63;

  HalfRateMonoConverter();

  // `frames` (even) sample frames of `channels` little-endian signed samples of
  // `bytes_per_sample` (2, 3 or 4) bytes each become frames / 2 samples in `out`, from -1.0 to
  // 1.0.
  void Convert(const uint8_t* pcm, int frames, int channels, int bytes_per_sample, float* out);

 private:
  template <int kBytesPerSample>
  void ConvertSamples(const uint8_t* pcm, int frames, int channels, float* out);
  void Push(float sample);
  float Filtered() const;

  std::array<float, kTaps> coefficients_;
  // The taps whose coefficient is not zero, in order: a half-band filter's every second tap
  // away from the centre is zero, so they are about half of them.
  std::array<int, kTaps> live_taps_{};
  int live_tap_count_ = 0;
  // The last kTaps mono samples, each stored twice, kTaps apart, so that the kTaps ending at
  // `newest_ + kTaps` lie one after the other; the newest at `newest_` (and `newest_ + kTaps`).
  std::array<float, 2 * kTaps> history_{};
  int newest_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_HALF_RATE_MONO_CONVERTER_H_
