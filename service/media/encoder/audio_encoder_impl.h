// The AAC encoder of the service's own publishing road, on AacCodec. Packets of any length
// make whole frames: the bytes short of a frame wait for the next packet.
#ifndef SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_IMPL_H_
#define SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_IMPL_H_

#include <cstdint>
#include <memory>

#include "base/threading/thread_checker.h"
#include "service/media/encoder/aac_codec.h"
#include "service/media/encoder/audio_encoder.h"
#include "service/media/encoder/pending_pcm.h"

namespace media {

class AudioEncoderImpl : public AudioEncoder {
 public:
  AudioEncoderImpl();
  // Drains the encoder; what comes out then is dropped.
  ~AudioEncoderImpl() override;
  AudioEncoderImpl(const AudioEncoderImpl&) = delete;
  AudioEncoderImpl& operator=(const AudioEncoderImpl&) = delete;

  // AudioEncoder:
  bool Initialize(const AudioEncoderSettings& settings, AudioHeader* header) override;
  AacFrames Encode(const scoped_refptr<Buffer>& buffer) override;

  // The settings Initialize gave the codec; for tests.
  const AacCodecConfiguration& configuration() const { return configuration_; }
  uint32_t input_bytes_per_frame() const { return input_bytes_per_frame_; }
  uint32_t pending_bytes() const { return pending_.size(); }

 private:
  AudioEncoderSettings settings_;
  uint32_t input_samples_ = 0;
  uint32_t max_output_bytes_ = 0;
  uint32_t input_bytes_per_frame_ = 0;
  PendingPcm pending_;
  AacCodecConfiguration configuration_;
  std::unique_ptr<AacCodec> encoder_;

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_IMPL_H_
