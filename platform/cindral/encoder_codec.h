// One encoder behind a codec handle of cdrtcFFCodecProcess.
#ifndef PLATFORM_CINDRAL_ENCODER_CODEC_H_
#define PLATFORM_CINDRAL_ENCODER_CODEC_H_

#include <cstdint>

namespace cindral {

class EncoderCodec {
 public:
  virtual ~EncoderCodec() = default;

  // Encodes one input (its form is the medium's, see cdrtcFFCodecProcess) into `output`, which
  // holds `capacity` bytes (capacity > 0, output not null). Returns the bytes written, 0 when
  // nothing came out, -1 for an input that does not fit, a larger result or a failure; writes
  // the frame type in every case.
  virtual int Encode(const void* input, int input_size, uint8_t* output, int capacity,
                     int* frame_type) = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_ENCODER_CODEC_H_
