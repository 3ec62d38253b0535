// Arbitrary bytes as the codec-parameters text of cdrtcFFCreateCodec: both readers take it,
// and a text they accept makes its encoder, which then encodes one input. Pictures are kept
// small so that the fuzzer spends its time on the text, not in x264.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cindral/aac_encoder.h"
#include "platform/cindral/codec_config.h"
#include "platform/cindral/h264_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uint8_t output[64 * 1024];
  int frame_type = 0;
  if (const auto video = cindral::ParseVideoCodecConfig(text);
      video && video->width * video->height <= 128 * 128) {
    if (auto encoder = cindral::H264Encoder::Create(*video)) {
      const size_t luma = static_cast<size_t>(video->width) * video->height;
      std::vector<uint8_t> picture(luma * 3 / 2, 128);
      uint8_t* planes[3] = {picture.data(), picture.data() + luma, picture.data() + luma * 5 / 4};
      encoder->Encode(planes, static_cast<int>(picture.size()), output, sizeof(output),
                      &frame_type);
    }
  }
  if (const auto audio = cindral::ParseAudioCodecConfig(text)) {
    if (auto encoder = cindral::AacEncoder::Create(*audio)) {
      std::vector<uint8_t> pcm(static_cast<size_t>(audio->frame_size) * audio->channels * 2, 0);
      encoder->Encode(pcm.data(), static_cast<int>(pcm.size()), output, sizeof(output),
                      &frame_type);
    }
  }
  return 0;
}
