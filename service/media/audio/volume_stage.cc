/*
 * Applies the microphone volume to one packet after another, in place. SetVolumePercent only
 * stores the percent; the next Process call works out the multipliers from it, so the percent is
 * set before the first packet. Process then runs either the fixed gain or the normaliser, which
 * applies the multipliers and its own factor together. That factor carries over from packet to
 * packet, so the result depends on the packets before.
 */
#include "service/media/audio/volume_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace media {

namespace {

constexpr int32_t kUnity = 256;

// The page's gain is not range-checked, so a percent can be any int32.
int32_t MultiplierOf(int32_t percent) {
  // The quotient is truncated: 100 gives 256, which is unity, and 200 gives 512. The product is
  // taken in 64 bits and clamped, since a large percent times 100 overflows 32.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{percent} * 100 / 39, INT32_MIN,
                                                  INT32_MAX));
}

// trunc(f * 2048) as the 16-bit normalize kernel takes it; NaN gives 0.
int64_t FixedFactor(float factor) {
  const double scaled = std::trunc(double{factor} * 2048.0);
  if (!(scaled == scaled)) return 0;
  // Casting a double outside the int64 range is undefined, so an infinite or huge factor is
  // clamped first.
  return static_cast<int64_t>(std::clamp(scaled, -9.0e15, 9.0e15));
}

size_t SampleBytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::kInt16:
      return 2;
    case SampleFormat::kFloat32:
      return 4;
    case SampleFormat::kUnsupported:
      break;
  }
  return 0;
}

// The largest sample, at least 0: negative excursions do not count.
double PeakOf(SampleFormat format, const uint8_t* data, size_t samples) {
  double peak = 0;
  if (format == SampleFormat::kInt16) {
    const auto* values = reinterpret_cast<const int16_t*>(data);
    int16_t largest = 0;
    for (size_t i = 0; i < samples; ++i) largest = std::max(largest, values[i]);
    peak = largest;
  } else {
    const auto* values = reinterpret_cast<const float*>(data);
    // std::max keeps its first argument when the comparison is false, so a NaN sample leaves the
    // peak as it was.
    for (size_t i = 0; i < samples; ++i) peak = std::max(peak, double{values[i]});
  }
  return peak;
}

}  // namespace

VolumeStage::VolumeStage(bool normalize, bool regain) : normalize_(normalize), regain_(regain) {}

void VolumeStage::SetVolumePercent(int32_t percent) {
  changed_ = true;
  // With normalize, volume_ keeps its initial 200, so the multipliers stay at 512 and double each
  // sample on top of the factor.
  if (normalize_)
    normalize_max_ = percent;
  else
    volume_ = percent;
}

void VolumeStage::ApplyVolume(int channels) {
  const int used = std::clamp(channels, 0, kMaxVolumeChannels);
  multiplier_active_ = false;
  for (int channel = 0; channel < used; ++channel) {
    multipliers_[channel] = MultiplierOf(volume_);
    multiplier_active_ |= multipliers_[channel] != kUnity;
  }
}

void VolumeStage::Process(SampleFormat format, int channels, uint8_t* data, size_t bytes) {
  if (changed_) {
    ApplyVolume(channels);
    changed_ = false;
  }
  const size_t sample_bytes = SampleBytes(format);
  if (data == nullptr || bytes == 0 || sample_bytes == 0 || channels < 1 ||
      channels > kMaxVolumeChannels)
    return;
  // A partial frame at the end is left untouched: 7 bytes of 16-bit stereo make 1 frame.
  const size_t frames = bytes / (static_cast<size_t>(channels) * sample_bytes);
  if (normalize_) {
    Normalize(format, channels, data, frames);
    return;
  }
  if (!multiplier_active_) return;
  if (format == SampleFormat::kInt16)
    GetPlainKernel16(channels)(reinterpret_cast<int16_t*>(data), frames, multipliers_);
  else
    GetPlainKernelFloat(channels)(reinterpret_cast<float*>(data), frames, multipliers_);
}

void VolumeStage::Normalize(SampleFormat format, int channels, uint8_t* data, size_t frames) {
  const size_t samples = frames * static_cast<size_t>(channels);
  const double peak = PeakOf(format, data, samples);
  const double full = format == SampleFormat::kInt16 ? 32767.0 : 1.0;
  const double most = normalize_max_ / 100.0;
  // Silence has infinite headroom, so only the maximum can lower the factor then.
  const double headroom = peak > 0 ? full / peak : std::numeric_limits<double>::infinity();
  double factor = normalize_factor_;
  // With a maximum of 400 percent and a 16-bit peak of 8000, the first packet gets min(4.096, 10,
  // 4) = 4. Headroom falls below 1 only for float peaks above full scale; the factor is then 1 and
  // the kernel clamps.
  if (factor > headroom || factor > most) {
    // Lower at once, so that the packet does not clip.
    factor = headroom < 1.0 ? 1.0 : std::min({headroom, factor, most});
  } else if (regain_ && peak < (full / factor) * 0.75) {
    // 480 frames add 0.006. The 0.75 in the condition leaves a band below full scale in which the
    // factor holds still.
    factor = std::min(factor + (static_cast<double>(frames) / kRegainRate) * 0.6, most);
  }
  normalize_factor_ = static_cast<float>(factor);
  if (format == SampleFormat::kInt16) {
    GetNormalizeKernel16(channels)(reinterpret_cast<int16_t*>(data), frames, multipliers_,
                                   FixedFactor(normalize_factor_));
  } else {
    GetNormalizeKernelFloat(channels)(reinterpret_cast<float*>(data), frames, multipliers_,
                                      normalize_factor_);
  }
}

}  // namespace media
