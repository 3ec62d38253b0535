// H.264 decoding on libavcodec's software decoder, one thread, pictures copied out as tightly
// packed I420.
#ifndef PLATFORM_CINDRAL_VIDEO_DECODER_H_
#define PLATFORM_CINDRAL_VIDEO_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cindral/i420_picture.h"
#include "platform/cindral/libav_decoder.h"

namespace cindral {

class VideoDecoder {
 public:
  // Null when libavcodec has no H.264 decoder.
  static std::unique_ptr<VideoDecoder> Create();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Decodes one Annex B access unit and appends the pictures that came out. False when the
  // decoder refused the unit or gave a picture in a form other than 4:2:0.
  bool Decode(const uint8_t* data, size_t size, std::vector<I420Picture>* pictures);

 private:
  explicit VideoDecoder(std::unique_ptr<LibavDecoder> decoder);

  const std::unique_ptr<LibavDecoder> decoder_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_VIDEO_DECODER_H_
