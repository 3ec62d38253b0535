// AAC decoding on libavcodec's native decoder. The engine's AAC RTP carries raw frames without
// any configuration (its description always announces AAC LC, 48 kHz, two channels). The first
// frame that shows its form chooses the configuration: frames that open with a channel pair
// are decoded as that announced AAC LC; frames that open with a single channel element are the
// service's engine-road form, mono AAC LC at 24 kHz signalled as the core of an SBR and
// parametric-stereo stream, and are decoded with the service's own 48 kHz configuration, which
// plays them at 48 kHz in two channels. Frames with an ADTS header describe themselves.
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
  // Null when libavcodec has no AAC decoder.
  static std::unique_ptr<AudioDecoder> Create();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // False when the decoder refused the frame.
  bool Decode(const uint8_t* data, size_t size, std::vector<PcmFrame>* frames);

 private:
  AudioDecoder() = default;

  // Opens the decoder for the form of the first frame that shows one.
  bool OpenFor(const uint8_t* data, size_t size);

  std::unique_ptr<LibavDecoder> decoder_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_DECODER_H_
