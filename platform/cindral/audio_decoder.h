// AAC decoding on libavcodec's native decoder. The engine's AAC RTP carries raw frames without
// any configuration (its description always announces AAC LC, 48 kHz, two channels), so the
// decoder starts from that configuration; frames with an ADTS header describe themselves.
#ifndef PLATFORM_CINDRAL_AUDIO_DECODER_H_
#define PLATFORM_CINDRAL_AUDIO_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cindral/libav_decoder.h"

namespace cindral {

// Decoded samples, interleaved, nominally within -1.0 .. 1.0.
struct PcmFrame {
  int sample_rate = 0;
  int channels = 0;
  std::vector<float> samples;

  size_t frame_count() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
};

class AudioDecoder {
 public:
  static std::unique_ptr<AudioDecoder> Create();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // False when the decoder refused the frame.
  bool Decode(const uint8_t* data, size_t size, std::vector<PcmFrame>* frames);

 private:
  explicit AudioDecoder(std::unique_ptr<LibavDecoder> decoder);

  const std::unique_ptr<LibavDecoder> decoder_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_DECODER_H_
