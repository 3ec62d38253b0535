// Arbitrary bytes as one raw AAC frame for the form sniffing, and as the first frames of a
// decoder that chooses its configuration from them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cindral/aac_frame_form.h"
#include "platform/cindral/audio_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cindral::SniffAacFrameForm(data, size);
  std::unique_ptr<cindral::AudioDecoder> decoder = cindral::AudioDecoder::Create();
  if (decoder) {
    std::vector<cindral::PcmFrame> frames;
    decoder->Decode(data, size, &frames);
    decoder->Decode(data, size, &frames);
  }
  return 0;
}
