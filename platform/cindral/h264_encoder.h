// The publisher's video codec: x264 with no picture held back (no B-frames, no lookahead,
// threads that split a picture into slices rather than work on several pictures), each picture
// returned whole in Annex B form. The engine's packetizer takes the parameter sets from the
// stream, so they stand in front of every IDR picture.
#ifndef PLATFORM_CINDRAL_H264_ENCODER_H_
#define PLATFORM_CINDRAL_H264_ENCODER_H_

#include <cstdint>
#include <memory>

#include "platform/cindral/codec_config.h"
#include "platform/cindral/encoder_codec.h"

typedef struct x264_t x264_t;

namespace cindral {

class H264Encoder : public EncoderCodec {
 public:
  // Null when x264 refuses the settings (an unknown preset among them).
  static std::unique_ptr<H264Encoder> Create(const VideoCodecConfig& config);
  ~H264Encoder() override;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // `input` is an array of three plane pointers (Y, U, V) of a tightly packed I420 picture.
  int Encode(const void* input, int input_size, uint8_t* output, int capacity,
             int* frame_type) override;

 private:
  H264Encoder(x264_t* encoder, int width, int height);

  x264_t* const encoder_;
  const int width_;
  const int height_;
  int64_t next_pts_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_H264_ENCODER_H_
