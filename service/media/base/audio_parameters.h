// The format of one audio capture and the processing settings that travel with it from the
// start of capture to the capture, the audio processor and the audio encoder. Copied by value.
#ifndef SERVICE_MEDIA_BASE_AUDIO_PARAMETERS_H_
#define SERVICE_MEDIA_BASE_AUDIO_PARAMETERS_H_

#include <cstdint>

#include "service/media/base/channel_layout.h"

namespace media {

class AudioParameters {
 public:
  static constexpr float kDefaultGain = 1.0f;
  static constexpr int32_t kDefaultEqualizerMode = 1;
  static constexpr int32_t kDefaultBitRate = 64;

  AudioParameters();

  // Sets the device format and leaves the delay and the processing settings. Unless the layout
  // is discrete, `channels` must be the layout's count (a check; the values are taken anyway).
  void Reset(ChannelLayout channel_layout, int32_t channels, int32_t sample_rate,
             int32_t bits_per_sample, int32_t frames_per_buffer);

  // Milliseconds by which the encoder shifts audio time stamps ("audio_delay").
  int32_t delay() const { return delay_; }
  void set_delay(int32_t delay) { delay_ = delay; }

  ChannelLayout channel_layout() const { return channel_layout_; }
  int32_t sample_rate() const { return sample_rate_; }
  int32_t bits_per_sample() const { return bits_per_sample_; }
  int32_t frames_per_buffer() const { return frames_per_buffer_; }
  int32_t channels() const { return channels_; }

  // The microphone's input mix level, 0.0 to 1.0, read when it connects.
  double mix_level() const { return mix_level_; }
  void set_mix_level(double mix_level) { mix_level_ = mix_level; }

  // Copies of the audio processing settings ("audio_gain", "audio_equalizer_mode",
  // "audio_process_open") made when capture starts.
  float gain() const { return gain_; }
  void set_gain(float gain) { gain_ = gain; }
  int32_t equalizer_mode() const { return equalizer_mode_; }
  void set_equalizer_mode(int32_t mode) { equalizer_mode_ = mode; }
  bool processing_on() const { return processing_on_; }
  void set_processing_on(bool on) { processing_on_ = on; }

  // kbit/s handed to the AAC encoder.
  int32_t bit_rate() const { return bit_rate_; }
  void set_bit_rate(int32_t bit_rate) { bit_rate_ = bit_rate; }

 private:
  int32_t delay_ = 0;
  ChannelLayout channel_layout_ = CHANNEL_LAYOUT_NONE;
  int32_t sample_rate_ = 0;
  int32_t bits_per_sample_ = 0;
  int32_t frames_per_buffer_ = 0;
  int32_t channels_ = 0;
  double mix_level_ = 0.0;
  float gain_ = kDefaultGain;
  int32_t equalizer_mode_ = kDefaultEqualizerMode;
  bool processing_on_ = false;
  int32_t bit_rate_ = kDefaultBitRate;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_AUDIO_PARAMETERS_H_
