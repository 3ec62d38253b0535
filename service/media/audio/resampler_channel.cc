/*
 * Resamples one channel in up to two stages: whole-number decimation by averaging, then linear
 * interpolation at a 16.16 fixed-point step. Partial sums, the read position, the last sample and
 * running totals survive between calls, so a stream cut into packets continues smoothly across
 * their edges.
 */
#include "service/media/audio/resampler_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

ResamplerChannel::ResamplerChannel(int32_t input_rate, int32_t output_rate)
    : input_rate_(input_rate), output_rate_(output_rate) {
  const float ratio = static_cast<float>(input_rate) / static_cast<float>(output_rate);
  // The whole part of the ratio goes to averaging and the rest to the step: 48000 to 22050 is
  // about 2.177, so decimation is 2 and the step 71331. Upsampling has a ratio below 1 and keeps
  // decimation at 1.
  decimation_ = std::max(1, static_cast<int32_t>(std::trunc(ratio)));
  step_ = static_cast<int32_t>(std::trunc((ratio / decimation_) * 65536.0));
  countdown_ = decimation_;
  averaging_scale_ = kOne / decimation_;
}

size_t ResamplerChannel::Decimate(const int16_t* input, size_t count,
                                  std::vector<int16_t>* scratch) {
  if (scratch->size() < count / decimation_ + 1) scratch->resize(count / decimation_ + 1);
  size_t produced = 0;
  for (size_t i = 0; i < count; ++i) {
    accumulator_ += input[i];
    // An unfinished group stays in the accumulator and is completed by the next packet.
    if (--countdown_ > 0) continue;
    // Three samples of -1001 sum to -3003; times 21845, shifted down by 16 bits, that is -1001
    // again.
    const auto average = static_cast<int64_t>(std::trunc(averaging_scale_ * accumulator_));
    (*scratch)[produced++] = static_cast<int16_t>(average >> 16);
    accumulator_ = 0;
    countdown_ = decimation_;
  }
  return produced;
}

size_t ResamplerChannel::Convert(const int16_t* input, size_t count, int16_t* output,
                                 size_t capacity, std::vector<int16_t>* scratch) {
  if (decimation_ > 1) {
    count = Decimate(input, count, scratch);
    input = scratch->data();
  }
  if (step_ == kOne) {
    const size_t copied = std::min(count, capacity);
    if (copied > 0) std::memcpy(output, input, copied * sizeof(int16_t));
    return copied;
  }
  // Interpolate reads input[0] at once, and decimating a short packet can leave no samples.
  if (count == 0) return 0;
  const size_t written = Interpolate(input, count, output, capacity);
  // Each decimated sample stands for `decimation_` input samples.
  consumed_ += static_cast<uint64_t>(count) * static_cast<uint64_t>(decimation_);
  // Computed from the running total, so the rounding of single packets does not add up. Samples
  // written beyond the allowed share are left out of the returned count.
  const uint64_t share = static_cast<uint64_t>(output_rate_) * consumed_ /
                         static_cast<uint64_t>(input_rate_);
  const uint64_t allowed = share > produced_ ? share - produced_ : 0;
  const size_t produced =
      static_cast<size_t>(std::min<uint64_t>({written, capacity, allowed}));
  produced_ += produced;
  return produced;
}

size_t ResamplerChannel::Interpolate(const int16_t* input, size_t count, int16_t* output,
                                     size_t capacity) {
  size_t written = 0;
  size_t next = 0;
  int64_t previous = last_sample_;
  int64_t current = input[0];
  for (;;) {
    // Advances that the last packet could not finish (its input ran out) are made here, with
    // this packet's first samples, so a packet boundary is no different from any other.
    bool used_up = false;
    while (position_ > 0xFFFF) {
      position_ -= kOne;
      previous = current;
      if (++next == count) {
        used_up = true;
        break;
      }
      current = input[next];
    }
    if (used_up) break;
    const int64_t value = ((kOne - position_) * previous + position_ * current) >> 16;
    // Past the capacity nothing is stored, but stepping goes on so that the position still matches
    // the consumed input.
    if (written < capacity) output[written] = static_cast<int16_t>(value);
    ++written;
    position_ += step_;
  }
  // This packet's final sample becomes the left neighbour of the next packet's first one.
  last_sample_ = static_cast<int32_t>(previous);
  return written;
}

}  // namespace media
