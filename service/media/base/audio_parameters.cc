/*
 * Holds one audio format, whose device part is replaced in a single call.
 */
#include "service/media/base/audio_parameters.h"

#include "base/logging.h"

namespace media {

AudioParameters::AudioParameters() = default;

void AudioParameters::Reset(ChannelLayout channel_layout, int32_t channels, int32_t sample_rate,
                            int32_t bits_per_sample, int32_t frames_per_buffer) {
  // The discrete layout maps to a count of 0, so comparing it would fail for any real device.
  if (channel_layout != CHANNEL_LAYOUT_DISCRETE)
    DCHECK_EQ(channels, ChannelLayoutToChannelCount(channel_layout));
  channel_layout_ = channel_layout;
  channels_ = channels;
  sample_rate_ = sample_rate;
  bits_per_sample_ = bits_per_sample;
  frames_per_buffer_ = frames_per_buffer;
}

}  // namespace media
