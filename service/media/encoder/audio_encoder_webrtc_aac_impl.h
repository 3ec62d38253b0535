// The AAC encoder of the RTP road, inside the outside engine library: one codec made from the
// codec-parameters text, one library call per 2048 sample frames. Its header is a fixed
// AudioSpecificConfig that signals SBR and parametric stereo over the library's mono core at
// half the rate.
#ifndef SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_WEBRTC_AAC_IMPL_H_
#define SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_WEBRTC_AAC_IMPL_H_

#include <cstdint>
#include <vector>

#include "base/files/file_path.h"
#include "base/threading/thread_checker.h"
#include "service/media/encoder/audio_encoder.h"
#include "service/media/encoder/cindral_library.h"
#include "service/media/encoder/pending_pcm.h"

namespace media {

class AudioEncoderWebrtcAACImpl : public AudioEncoder {
 public:
  static constexpr int kOutputCapacity = 0x40000;
  static constexpr int32_t kSamplesPerCall = 2048;

  // Loads the library beside the program.
  AudioEncoderWebrtcAACImpl();
  explicit AudioEncoderWebrtcAACImpl(const base::FilePath& library);
  ~AudioEncoderWebrtcAACImpl() override;
  AudioEncoderWebrtcAACImpl(const AudioEncoderWebrtcAACImpl&) = delete;
  AudioEncoderWebrtcAACImpl& operator=(const AudioEncoderWebrtcAACImpl&) = delete;

  // AudioEncoder:
  bool Initialize(const AudioEncoderSettings& settings, AudioHeader* header) override;
  AacFrames EncodeFrame(const scoped_refptr<Buffer>& pcm, int64_t timestamp_ms) override;
  AacFrames Encode(const scoped_refptr<Buffer>& pcm) override;
  void SetSsrc(uint32_t ssrc) override;

  uint32_t ssrc() const { return ssrc_; }
  int input_bytes_per_frame() const { return input_bytes_per_frame_; }
  uint32_t pending_bytes() const { return pending_.size(); }

 private:
  CindralLibrary library_;
  CdrtcCodecHandle codec_ = nullptr;
  std::vector<uint8_t> output_area_;
  uint8_t* output_ = nullptr;
  int input_bytes_per_frame_ = 0;
  PendingPcm pending_;
  AudioEncoderSettings settings_;
  uint32_t ssrc_ = 0;

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_AUDIO_ENCODER_WEBRTC_AAC_IMPL_H_
