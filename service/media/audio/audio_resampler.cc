/*
 * Turns packets of interleaved samples into another rate and channel count. Setup builds one
 * converter for each channel the two sides share, and Convert splits or averages the input into
 * planes, runs each plane through its converter and interleaves stereo results. The converters
 * carry their position from packet to packet, so packets must arrive in stream order and a new
 * Setup starts the stream afresh. Convert also works in the member buffers, so calls on one object
 * must not overlap.
 */
#include "service/media/audio/audio_resampler.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

void GrowTo(std::vector<int16_t>* samples, size_t size) {
  // Old samples stay beyond the current packet, so callers must go by their own frame counts and
  // not by size().
  if (samples->size() < size) samples->resize(size);
}

}  // namespace

AudioResampler::AudioResampler() = default;
AudioResampler::~AudioResampler() = default;

bool AudioResampler::Setup(int output_channels, int input_channels, int32_t output_rate,
                           int32_t input_rate) {
  state_.reset();
  if (output_channels < 1 || output_channels > kMaxChannels || input_channels < 1 ||
      input_channels > kMaxChannels || output_rate < 1 || input_rate < 1)
    return false;
  // The ratio here is output over input; ResamplerChannel derives its step from the inverse.
  State state{static_cast<float>(output_rate) / static_cast<float>(input_rate),
              input_channels,
              output_channels,
              input_rate,
              output_rate,
              {}};
  // Mono on either side needs a single converter, because averaging happens before it and doubling
  // after it.
  for (int i = 0; i < std::min(input_channels, output_channels); ++i)
    state.channels.emplace_back(input_rate, output_rate);
  state_ = std::move(state);
  return true;
}

void AudioResampler::Reset() { state_.reset(); }

float AudioResampler::ratio() const { return state_ ? state_->ratio : 0.0f; }

const ResamplerChannel* AudioResampler::channel(int index) const {
  // The pointer refers into the state, so it is dangling after the next Setup or Reset.
  if (!state_ || index < 0 || index >= static_cast<int>(state_->channels.size())) return nullptr;
  return &state_->channels[static_cast<size_t>(index)];
}

int64_t AudioResampler::Convert(const int16_t* input, size_t input_bytes, int16_t* output,
                                size_t capacity) {
  if (!state_ || input == nullptr || output == nullptr) return -1;
  State& state = *state_;
  // Rounds down, so an incomplete last frame is dropped: 7 bytes of stereo make 1 frame.
  const size_t frames = input_bytes / (static_cast<size_t>(state.input_channels) * 2);
  if (state.input_channels == state.output_channels && state.ratio == 1.0f) {
    const size_t copied = std::min(input_bytes / 2, capacity);
    std::memcpy(output, input, copied * 2);
    return static_cast<int64_t>(copied * 2);
  }
  // The expected share plus headroom, since one packet can yield slightly more or less than its
  // share: 480 frames from 48000 to 44100 give 441 + 512 = 953.
  const size_t room = static_cast<size_t>(static_cast<uint64_t>(state.output_rate) * frames /
                                          static_cast<uint64_t>(state.input_rate)) +
                      512;
  // Channels in: one channel is used as it is; two are averaged to one or split into two.
  const int16_t* planes[kMaxChannels] = {input, nullptr};
  if (state.input_channels == 2) {
    GrowTo(&split_[0], frames);
    if (state.output_channels == 2) GrowTo(&split_[1], frames);
    for (size_t frame = 0; frame < frames; ++frame) {
      const int32_t left = input[2 * frame], right = input[2 * frame + 1];
      if (state.output_channels == 1) {
        // The sum is formed in 32 bits, so two full-scale samples cannot overflow before the
        // halving.
        split_[0][frame] = static_cast<int16_t>((left + right) >> 1);
      } else {
        split_[0][frame] = static_cast<int16_t>(left);
        split_[1][frame] = static_cast<int16_t>(right);
      }
    }
    planes[0] = split_[0].data();
    planes[1] = state.output_channels == 2 ? split_[1].data() : nullptr;
  }
  // Mono output is written straight to the caller; stereo is interleaved afterwards.
  if (state.output_channels == 1) {
    const size_t produced =
        state.channels[0].Convert(planes[0], frames, output, capacity, &scratch_);
    return static_cast<int64_t>(produced * 2);
  }
  size_t produced = room;
  for (size_t i = 0; i < state.channels.size(); ++i) {
    GrowTo(&converted_[i], room);
    // Both converters can share the scratch buffer because each result is already in converted_
    // before the next one runs.
    produced = std::min(produced, state.channels[i].Convert(planes[i], frames,
                                                            converted_[i].data(), room,
                                                            &scratch_));
  }
  // Capacity counts samples, so stereo fits half as many frames: 100 samples hold 50.
  produced = std::min(produced, capacity / 2);
  const int16_t* right = state.channels.size() == 2 ? converted_[1].data() : converted_[0].data();
  for (size_t frame = 0; frame < produced; ++frame) {
    output[2 * frame] = converted_[0][frame];
    output[2 * frame + 1] = right[frame];
  }
  return static_cast<int64_t>(produced * 4);
}

}  // namespace media
