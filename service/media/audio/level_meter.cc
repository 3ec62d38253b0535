/*
 * Rates a packet by its loudest distinct sample values, choosing the sample type from the bit
 * width and scaling the mean to at most 1.0. Nothing is kept between calls.
 */
#include "service/media/audio/level_meter.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace media {

namespace {

constexpr int kPositionStride = 4;

template <typename Sample>
double Measure(const Sample* samples, size_t count, double full_scale) {
  std::vector<uint16_t> values;
  values.reserve(count / kPositionStride + 1);
  for (size_t i = 0; i < count; i += kPositionStride) {
    // The last position may have no neighbour, so it is then taken alone.
    const int value = i + 1 < count ? std::max<int>(samples[i], samples[i + 1]) : samples[i];
    // Loud samples saturate the meter instead of wrapping round to quiet values.
    if (value > 0) values.push_back(static_cast<uint16_t>(std::min(8 * value, 65535)));
  }
  std::sort(values.begin(), values.end(), std::greater<>());
  // Only adjacent duplicates are removed, which is why the sort comes first.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const size_t used = std::min(values.size(), kLevelPeakCount);
  if (used == 0) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < used; ++i) sum += values[i];
  // Values reach 65535, about twice the 16-bit full scale, hence the cap.
  return std::min(sum / static_cast<double>(used) / full_scale, 1.0);
}

}  // namespace

double MeasurePacketLevel(const uint8_t* data, size_t bytes, int bits_per_sample) {
  if (data == nullptr) return 0.0;
  if (bits_per_sample == 16)
    return Measure(reinterpret_cast<const int16_t*>(data), bytes / 2, 32767.0);
  return Measure(data, bytes, 127.0);
}

}  // namespace media
