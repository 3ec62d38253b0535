/*
 * Scales interleaved samples in place by a multiplier per channel and, in the normalize variants,
 * by one factor common to the whole packet. A caller asks a getter for the loop that fits its
 * channel count and then runs it over whole frames. The getters give null for a count outside 1 to
 * 8, so the count has to be checked before the call. Nothing is kept between calls.
 */
#include "service/media/audio/volume_kernels.h"

#include <algorithm>

namespace media {

namespace {

// Products beyond this saturate 16 bits whatever the other factor (at least 1) is, so
// clamping a factor to it changes no result and keeps t * factor inside 64 bits.
constexpr int64_t kSaturatingFactor = int64_t{1} << 26;

// Clamping comes before the narrowing cast: 40000 becomes 32767, where the cast alone would wrap
// it to -25536.
int16_t Saturate16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

template <int kChannels>
void Plain16(int16_t* samples, size_t frames, const int32_t* multipliers) {
  // Multiplying before dividing keeps the fraction of the gain. The division truncates toward
  // zero, so with a multiplier of 128 the samples 3 and -3 become 1 and -1.
  for (size_t frame = 0; frame < frames; ++frame, samples += kChannels) {
    for (int channel = 0; channel < kChannels; ++channel)
      samples[channel] = Saturate16(int64_t{samples[channel]} * multipliers[channel] / 256);
  }
}

template <int kChannels>
void Normalize16(int16_t* samples, size_t frames, const int32_t* multipliers, int64_t factor) {
  // At 2^26 the factor stands for a gain of 32768, which saturates even a scaled sample of 1. With
  // both operands clamped, their product is at most 2^52.
  factor = std::clamp(factor, -kSaturatingFactor, kSaturatingFactor);
  for (size_t frame = 0; frame < frames; ++frame, samples += kChannels) {
    for (int channel = 0; channel < kChannels; ++channel) {
      const int64_t scaled = std::clamp(int64_t{samples[channel]} * multipliers[channel] / 256,
                                        -kSaturatingFactor, kSaturatingFactor);
      samples[channel] = Saturate16(scaled * factor / 2048);
    }
  }
}

template <int kChannels>
void PlainFloat(float* samples, size_t frames, const int32_t* multipliers) {
  for (size_t frame = 0; frame < frames; ++frame, samples += kChannels) {
    for (int channel = 0; channel < kChannels; ++channel) {
      // 0.00390625 is 1/256, the float counterpart of the integer division; the product is taken
      // in double.
      const double value = multipliers[channel] * double{samples[channel]} * 0.00390625;
      samples[channel] = static_cast<float>(std::clamp(value, -1.0, 1.0));
    }
  }
}

template <int kChannels>
void NormalizeFloat(float* samples, size_t frames, const int32_t* multipliers, float factor) {
  for (size_t frame = 0; frame < frames; ++frame, samples += kChannels) {
    for (int channel = 0; channel < kChannels; ++channel) {
      // The factor is applied in float and only then widened for the multiplier, so regrouping the
      // product can change the last bits.
      const double value =
          multipliers[channel] * double{factor * samples[channel]} * 0.00390625;
      samples[channel] = static_cast<float>(std::clamp(value, -1.0, 1.0));
    }
  }
}

// Indexed by the channel count less one.
constexpr PlainKernel16 kPlain16[kMaxVolumeChannels] = {
    &Plain16<1>, &Plain16<2>, &Plain16<3>, &Plain16<4>,
    &Plain16<5>, &Plain16<6>, &Plain16<7>, &Plain16<8>};
constexpr NormalizeKernel16 kNormalize16[kMaxVolumeChannels] = {
    &Normalize16<1>, &Normalize16<2>, &Normalize16<3>, &Normalize16<4>,
    &Normalize16<5>, &Normalize16<6>, &Normalize16<7>, &Normalize16<8>};
constexpr PlainKernelFloat kPlainFloat[kMaxVolumeChannels] = {
    &PlainFloat<1>, &PlainFloat<2>, &PlainFloat<3>, &PlainFloat<4>,
    &PlainFloat<5>, &PlainFloat<6>, &PlainFloat<7>, &PlainFloat<8>};
constexpr NormalizeKernelFloat kNormalizeFloat[kMaxVolumeChannels] = {
    &NormalizeFloat<1>, &NormalizeFloat<2>, &NormalizeFloat<3>, &NormalizeFloat<4>,
    &NormalizeFloat<5>, &NormalizeFloat<6>, &NormalizeFloat<7>, &NormalizeFloat<8>};

// Count 2 takes entry 1. Both bounds are tested before indexing, so 0 or 9 never reads outside the
// table.
template <typename Kernel>
Kernel Pick(const Kernel (&table)[kMaxVolumeChannels], int channels) {
  return channels >= 1 && channels <= kMaxVolumeChannels ? table[channels - 1] : nullptr;
}

}  // namespace

PlainKernel16 GetPlainKernel16(int channels) { return Pick(kPlain16, channels); }
NormalizeKernel16 GetNormalizeKernel16(int channels) { return Pick(kNormalize16, channels); }
PlainKernelFloat GetPlainKernelFloat(int channels) { return Pick(kPlainFloat, channels); }
NormalizeKernelFloat GetNormalizeKernelFloat(int channels) {
  return Pick(kNormalizeFloat, channels);
}

}  // namespace media
