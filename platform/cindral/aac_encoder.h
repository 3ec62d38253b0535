// The publisher's audio codec: libavcodec's AAC-LC encoder on mono sound at half the input rate,
// one AAC frame per input of 2048 sample frames. A host signals this as the core of an AAC
// stream with SBR and parametric stereo; no SBR or PS payload is written, so decoders play the
// core back at the full rate in both channels.
//
// AAC holds the first frame back; the encoder is fed one frame of silence when it opens, so
// every input gives exactly one frame from then on.
#ifndef PLATFORM_CINDRAL_AAC_ENCODER_H_
#define PLATFORM_CINDRAL_AAC_ENCODER_H_

#include <cstdint>
#include <memory>

#include "platform/cindral/codec_config.h"
#include "platform/cindral/encoder_codec.h"
#include "platform/cindral/half_rate_mono_converter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cindral {

class AacEncoder : public EncoderCodec {
 public:
  // Null when libavcodec cannot encode AAC at half of `config.sample_rate`.
  static std::unique_ptr<AacEncoder> Create(const AudioCodecConfig& config);
  ~AacEncoder() override;
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  int Encode(const void* input, int input_size, uint8_t* output, int capacity,
             int* frame_type) override;

 private:
  AacEncoder(const AudioCodecConfig& config, AVCodecContext* context, AVFrame* frame,
             AVPacket* packet);

  // Sends the frame as it stands; the packet that comes out, if any, is left in packet_.
  bool SendFrame(bool* has_packet);

  const int channels_;
  const int frame_size_;
  AVCodecContext* context_;
  AVFrame* frame_;
  AVPacket* packet_;
  HalfRateMonoConverter converter_;
  int64_t next_pts_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AAC_ENCODER_H_
