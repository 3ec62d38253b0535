// The encoder half of the C interface: codecs made from the host's JSON text.
#include <memory>
#include <string_view>

#include "platform/cindral/aac_encoder.h"
#include "platform/cindral/cindral_api.h"
#include "platform/cindral/codec_config.h"
#include "platform/cindral/encoder_codec.h"
#include "platform/cindral/engine_callbacks.h"
#include "platform/cindral/h264_encoder.h"

struct CdrtcCodec {
  std::unique_ptr<cindral::EncoderCodec> encoder;
};

namespace {

// The medium selects which parser reads the text, so audio parameters given for video fail in the
// video parser. Null can mean an unknown medium, text that does not parse, or an encoder that
// could not be created.
std::unique_ptr<cindral::EncoderCodec> MakeEncoder(int media_type, std::string_view params) {
  if (media_type == CDRTC_MEDIA_VIDEO) {
    if (const auto config = cindral::ParseVideoCodecConfig(params))
      return cindral::H264Encoder::Create(*config);
  } else if (media_type == CDRTC_MEDIA_AUDIO) {
    if (const auto config = cindral::ParseAudioCodecConfig(params))
      return cindral::AacEncoder::Create(*config);
  }
  return nullptr;
}

}  // namespace

extern "C" {

CdrtcCodecHandle cdrtcFFCreateCodec(int direction, int media_type, int /*reserved1*/,
                                    const char* codec_params, int /*reserved2*/,
                                    int /*reserved3*/) {
  if (direction != CDRTC_CODEC_ENCODE || codec_params == nullptr)
    return nullptr;
  // The text is measured up to its terminating zero when it becomes a string_view, hence the null
  // check before this line.
  std::unique_ptr<cindral::EncoderCodec> encoder = MakeEncoder(media_type, codec_params);
  if (!encoder) {
    CINDRAL_LOG(cindral::kLogError, "no codec for media %d from these parameters", media_type);
    return nullptr;
  }
  return new CdrtcCodec{std::move(encoder)};
}

void cdrtcFFDeleteCodec(CdrtcCodecHandle codec) {
  delete codec;
}

int cdrtcFFCodecProcess(CdrtcCodecHandle codec, const void* input, int input_size,
                        uint8_t** output, int capacity, int* frame_type) {
  int ignored_type = CDRTC_FRAME_NONE;
  // A caller may pass no frame_type. The local variable takes its place, so the encoder can write
  // through the pointer without a test. It is reset before the argument checks, so a refused call
  // reports CDRTC_FRAME_NONE too.
  int* type = frame_type != nullptr ? frame_type : &ignored_type;
  *type = CDRTC_FRAME_NONE;
  if (codec == nullptr || output == nullptr || *output == nullptr || capacity <= 0)
    return -1;
  return codec->encoder->Encode(input, input_size, *output, capacity, type);
}

}  // extern "C"
