// One channel of the loopback resampler: an averaging decimator by the whole part of the rate
// ratio, then linear interpolation in 16.16 fixed point. Position, last sample and the partial
// sum of the decimator carry over from packet to packet, so consecutive packets join without
// a seam.
#ifndef SERVICE_MEDIA_AUDIO_RESAMPLER_CHANNEL_H_
#define SERVICE_MEDIA_AUDIO_RESAMPLER_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

class ResamplerChannel {
 public:
  static constexpr int32_t kOne = 0x10000;  // 1.0 in 16.16.

  // Both rates above 0.
  ResamplerChannel(int32_t input_rate, int32_t output_rate);

  // Converts `count` input samples into at most `capacity` output samples, decimating
  // through `scratch` (grown when too small, never shrunk). Returns how many samples it
  // produced: those written, but never so many that the output since the set-up runs ahead
  // of the input since the set-up at the output rate. (The fixed-point step is a little
  // short, so the interpolation gains a sample now and then; the share drops it. Counting the
  // share over the whole run, not per packet, keeps the fractions of packets whose share is
  // not whole.)
  size_t Convert(const int16_t* input, size_t count, int16_t* output, size_t capacity,
                 std::vector<int16_t>* scratch);

  int32_t step() const { return step_; }
  int32_t decimation() const { return decimation_; }

 private:
  size_t Decimate(const int16_t* input, size_t count, std::vector<int16_t>* scratch);
  // Linear interpolation of `count` samples; how many output samples it made (those beyond
  // `capacity` are counted, not written).
  size_t Interpolate(const int16_t* input, size_t count, int16_t* output, size_t capacity);

  const int32_t input_rate_;
  const int32_t output_rate_;
  int32_t step_;
  int32_t position_ = kOne;
  int32_t last_sample_ = 0;
  int32_t decimation_;
  int32_t countdown_;
  float accumulator_ = 0;
  int32_t averaging_scale_;
  // Since the set-up: input samples (counted before decimation) and samples produced.
  uint64_t consumed_ = 0;
  uint64_t produced_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_RESAMPLER_CHANNEL_H_
