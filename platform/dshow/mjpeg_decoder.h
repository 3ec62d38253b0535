// Decodes one JPEG picture of a known size into packed I420 (libjpeg-turbo; 4:2:0 straight
// into the target planes, other samplings through libyuv). A picture that is corrupt, of
// another size, or that makes libjpeg warn is refused. Not thread-safe.
#ifndef PLATFORM_DSHOW_MJPEG_DECODER_H_
#define PLATFORM_DSHOW_MJPEG_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dshow {

class MjpegDecoder {
 public:
  MjpegDecoder(int width, int height);
  ~MjpegDecoder();
  MjpegDecoder(const MjpegDecoder&) = delete;
  MjpegDecoder& operator=(const MjpegDecoder&) = delete;

  // Bytes of the I420 picture: width × height plus two chroma planes of
  // ((width + 1) / 2) × ((height + 1) / 2).
  size_t OutputBytes() const;
  // False for anything but a whole, clean JPEG of the decoder's size; the target's bytes are
  // then undefined.
  bool Decode(const uint8_t* jpeg, size_t size, uint8_t* i420, size_t capacity);

 private:
  const int width_;
  const int height_;
  void* handle_;
  std::vector<uint8_t> chroma_;  // full-height chroma of 4:2:2 and 4:4:4 pictures
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MJPEG_DECODER_H_
