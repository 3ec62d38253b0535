// Works on the two audio streams the capture router receives. Every microphone packet goes
// through the volume stage (a per-channel gain, or a peak normaliser) in place and is measured
// for the page's volume meter; every speaker loopback packet is converted to the microphone's
// rate and channel count, so the router can mix the two sample by sample. The volume follows
// the page's gain and mix gain (set through the media provider when the devices cannot apply
// them) and the profile's audio gain. One processor per microphone format report; all calls
// on the router's thread.
#ifndef SERVICE_MEDIA_AUDIO_AUDIO_PROCESSOR_H_
#define SERVICE_MEDIA_AUDIO_AUDIO_PROCESSOR_H_

#include <cstdint>

#include "service/media/audio/audio_resampler.h"
#include "service/media/audio/sample_format.h"
#include "service/media/audio/volume_stage.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_params.h"
#include "service/media/base/media_types.h"

namespace media {

class AudioProcessor {
 public:
  static constexpr float kMinProfileGain = 1.0f;
  static constexpr float kMaxProfileGain = 4.0f;

  AudioProcessor(const MediaParams& params, const AudioParameters& microphone_format);
  ~AudioProcessor();
  AudioProcessor(const AudioProcessor&) = delete;
  AudioProcessor& operator=(const AudioProcessor&) = delete;

  // The same record, its buffer changed in place, with the measured level (0.0 when nothing
  // was measured).
  AudioCaptureData ProcessMicrophone(const AudioCaptureData& packet);
  // The record with its buffer converted to the output format (the same buffer when the
  // formats agree), level 0.0. A format the resampler cannot take (more than two channels, no
  // channels or no rate on either side) gives an empty buffer, which the mixing ignores.
  AudioCaptureData ProcessLoopback(const AudioCaptureData& packet);

  // The page's gain multiplier and mix gain (0 to 1 as the page sends them; neither is
  // range-checked).
  void SetGain(double gain);
  void SetMixGain(double mix_gain);

  // The loopback capture's format, as it reported it.
  void SetLoopbackFormat(const AudioParameters& format) { loopback_format_ = format; }

  // The format of the processed packets, the microphone's: what the router hands on to its
  // observers.
  const AudioParameters& output_format() const { return microphone_format_; }

  float profile_gain() const { return profile_gain_; }
  int32_t volume_percent() const { return volume_percent_; }

 private:
  void UpdateVolumePercent();

  const float profile_gain_;
  const AudioParameters microphone_format_;
  AudioParameters loopback_format_;
  double gain_multiplier_ = 1.0;
  double mix_gain_ = 0.5;
  const SampleFormat sample_format_;
  int32_t volume_percent_ = 100;
  bool settings_changed_ = true;
  VolumeStage volume_stage_;
  AudioResampler resampler_;
  // The formats the resampler was made for; at first the microphone's on both sides.
  int input_channels_;
  int output_channels_;
  int32_t input_rate_;
  int32_t output_rate_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_AUDIO_PROCESSOR_H_
