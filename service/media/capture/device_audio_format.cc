/*
 * Picks a channel layout from the count and resets the format with it; the discrete layout
 * replaces an unsupported one only for positive counts.
 */
#include "service/media/capture/device_audio_format.h"

namespace media {

void ResetToDeviceFormat(AudioParameters* format, int channels, int sample_rate,
                         int bits_per_sample, int frames_per_buffer) {
  ChannelLayout layout = GuessChannelLayout(channels);
  if (layout == CHANNEL_LAYOUT_UNSUPPORTED && channels > 0) layout = CHANNEL_LAYOUT_DISCRETE;
  format->Reset(layout, channels, sample_rate, bits_per_sample, frames_per_buffer);
}

}  // namespace media
