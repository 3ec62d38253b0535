/*
 * Applies the page's volume to microphone packets and brings loopback packets to the microphone's
 * format. The gain setters only compute a percent and raise a flag; the next microphone packet
 * hands the percent to the volume stage before it is processed. Loopback packets take no volume:
 * they pass through, are resampled, or come back empty, depending on the format last set. The
 * resampler is set up again only when that format changes.
 */
#include "service/media/audio/audio_processor.h"

#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "service/media/audio/level_meter.h"

namespace media {

namespace {

// The profile's gain made positive and held to 1.0 ... 4.0.
float ProfileGainOf(float gain) {
  return std::clamp(std::fabs(gain), AudioProcessor::kMinProfileGain,
                    AudioProcessor::kMaxProfileGain);
}

// The volume stage's gain is only defined for 16-bit samples: the microphone delivers
// integer PCM, and 8-, 24- and 32-bit samples pass unchanged.
SampleFormat SampleFormatOf(const AudioParameters& format) {
  return format.bits_per_sample() == 16 ? SampleFormat::kInt16 : SampleFormat::kUnsupported;
}

// trunc(value), held to the int32 range (the page's values are not range-checked).
int32_t TruncateToInt32(double value) {
  // NaN is the one value that differs from itself. It has to leave here, because clamp would let
  // it through and its conversion to an integer is undefined.
  if (!(value == value)) return 0;
  // The clamp comes before the cast, since converting a double outside the int32 range is
  // undefined too.
  return static_cast<int32_t>(std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

AudioProcessor::AudioProcessor(const MediaParams& params,
                               const AudioParameters& microphone_format)
    : profile_gain_(ProfileGainOf(params.audio_process.gain)),
      microphone_format_(microphone_format),
      sample_format_(SampleFormatOf(microphone_format)),
      volume_stage_(params.audio_process.normalize != 0,
                    params.audio_process.normalize_regain_volume != 0),
      input_channels_(microphone_format.channels()),
      output_channels_(microphone_format.channels()),
      input_rate_(microphone_format.sample_rate()),
      output_rate_(microphone_format.sample_rate()) {
  LOG(INFO) << "set gain normalize=" << params.audio_process.normalize
            << " regainvolume=" << params.audio_process.normalize_regain_volume;
}

AudioProcessor::~AudioProcessor() = default;

void AudioProcessor::SetGain(double gain) {
  gain_multiplier_ = gain;
  UpdateVolumePercent();
  LOG(INFO) << "set gain=" << gain << " vol_gain_=" << volume_percent_;
}

void AudioProcessor::SetMixGain(double mix_gain) {
  mix_gain_ = mix_gain;
  UpdateVolumePercent();
  LOG(INFO) << "set mixgain=" << mix_gain << " vol_gain_=" << volume_percent_;
}

// With the default profile gain of 1.0 the mix gain has no effect; with a profile gain g the
// mix gain maps 0 ... 0.5 to 0 ... 100 % and 0.5 ... 1.0 to 100 ... g x 100 %.
void AudioProcessor::UpdateVolumePercent() {
  int32_t percent = 100;
  if (std::fabs(profile_gain_ - 1.0) >= 0.001) {
    const double above_half = mix_gain_ - 0.5;
    // With a profile gain of 2.0, a mix gain of 0.25 gives 0.25 x 200 = 50, and 0.75 gives 1.0 x
    // 0.25 x 200 + 100 = 150. Both branches meet at 100 for 0.5.
    percent = above_half < 0.001
                  ? TruncateToInt32(mix_gain_ * 200.0)
                  : TruncateToInt32((profile_gain_ - 1.0) * above_half * 200.0 + 100.0);
  }
  // The percent is already a whole number here, so the multiplier works on the truncated value,
  // and the product is held to the int32 range once more.
  volume_percent_ = TruncateToInt32(percent * gain_multiplier_);
  settings_changed_ = true;
}

AudioCaptureData AudioProcessor::ProcessMicrophone(const AudioCaptureData& packet) {
  if (settings_changed_) {
    volume_stage_.SetVolumePercent(volume_percent_);
    settings_changed_ = false;
  }
  // The copied record refers to the same buffer, so the samples changed below are also changed for
  // the caller's packet.
  AudioCaptureData result = packet;
  result.level = 0.0;
  if (!packet.data) return result;
  if (volume_percent_ != 100) {
    volume_stage_.Process(sample_format_, microphone_format_.channels(), packet.data->data(),
                          packet.data->size());
  }
  // Measured after the volume stage, so the level follows the volume that was applied.
  result.level = MeasurePacketLevel(packet.data->data(), packet.data->size(),
                                    microphone_format_.bits_per_sample());
  return result;
}

AudioCaptureData AudioProcessor::ProcessLoopback(const AudioCaptureData& packet) {
  AudioCaptureData result = packet;
  result.level = 0.0;
  const int channels = loopback_format_.channels();
  const int32_t rate = loopback_format_.sample_rate();
  // A format without channels or rate describes no samples.
  if (channels < 1 || rate < 1 || !packet.data) {
    result.data = Buffer::CreateEmpty();
    return result;
  }
  // The resampler carries state from packet to packet, so it is set up only on a change. The
  // remembered input format starts as the microphone's, and a loopback that matches from the start
  // never sets it up.
  if (rate != input_rate_ || channels != input_channels_) {
    input_rate_ = rate;
    input_channels_ = channels;
    resampler_.Setup(output_channels_, input_channels_, output_rate_, input_rate_);
  }
  if (input_rate_ == output_rate_ && input_channels_ == output_channels_) return result;
  if (!resampler_.has_state()) {
    result.data = Buffer::CreateEmpty();
    return result;
  }
  const size_t bytes = packet.data->size();
  // Room in bytes: the input size scaled by rate ratio and channel counts, plus 1024 spare. For
  // 1920 bytes of 48000 Hz stereo going to 44100 Hz mono that is about 882 + 1024. The check above
  // keeps the divisor at 1 or more.
  const double room = std::trunc(
      bytes * (output_channels_ * static_cast<double>(resampler_.ratio()) / input_channels_) +
      1024.0);
  std::vector<int16_t> converted(static_cast<size_t>(room) / 2);
  // The input length is passed in bytes and the output room in samples; the result is used as a
  // byte count, with zero or less giving an empty buffer.
  const int64_t produced =
      resampler_.Convert(reinterpret_cast<const int16_t*>(packet.data->data()), bytes,
                         converted.data(), converted.size());
  result.data = Buffer::CopyFrom(reinterpret_cast<const uint8_t*>(converted.data()),
                                 produced > 0 ? static_cast<uint32_t>(produced) : 0);
  return result;
}

}  // namespace media
