// The microphone's volume stage, run in place over each packet: either a fixed gain per
// channel, or a peak normaliser that lowers its factor at once when a packet would clip and,
// with regain on, raises it slowly (0.6 per second of audio counted at 48000 frames) while
// packets stay quiet, never above the normalize maximum.
#ifndef SERVICE_MEDIA_AUDIO_VOLUME_STAGE_H_
#define SERVICE_MEDIA_AUDIO_VOLUME_STAGE_H_

#include <cstddef>
#include <cstdint>

#include "service/media/audio/sample_format.h"
#include "service/media/audio/volume_kernels.h"

namespace media {

class VolumeStage {
 public:
  static constexpr int32_t kInitialVolume = 200;       // Percent.
  static constexpr int32_t kInitialNormalizeMax = 400;  // Percent.
  static constexpr float kInitialNormalizeFactor = 10.0f;
  static constexpr int32_t kRegainRate = 48000;  // Fixed; not the stream's rate.

  VolumeStage(bool normalize, bool regain);

  // The processor's volume percent: the fixed gain without normalize, the normalize maximum
  // with it. Takes effect at the next packet.
  void SetVolumePercent(int32_t percent);

  // Runs over `bytes` bytes of interleaved samples. Unsupported formats, empty buffers and
  // channel counts outside 1 to kMaxVolumeChannels pass unchanged.
  void Process(SampleFormat format, int channels, uint8_t* data, size_t bytes);

  float normalize_factor() const { return normalize_factor_; }

 private:
  // Multipliers from the volume, for the first `channels` channels.
  void ApplyVolume(int channels);
  void Normalize(SampleFormat format, int channels, uint8_t* data, size_t frames);

  bool changed_ = false;
  int32_t volume_ = kInitialVolume;
  int32_t multipliers_[kMaxVolumeChannels] = {};
  const bool normalize_;
  int32_t normalize_max_ = kInitialNormalizeMax;
  const bool regain_;
  bool multiplier_active_ = false;
  float normalize_factor_ = kInitialNormalizeFactor;
};

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_VOLUME_STAGE_H_
