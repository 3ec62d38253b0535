// Turns the camera's I420 scene into the bytes of the negotiated subtype: packed YUV, DIB RGB
// (bottom-up unless the type's height is negative) or a JPEG picture (4:2:2, as cameras send).
#ifndef PLATFORM_DSHOW_PICTURE_WRITER_H_
#define PLATFORM_DSHOW_PICTURE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_layout.h"

namespace dshow {

class PictureWriter {
 public:
  static constexpr int kJpegQuality = 90;

  PictureWriter(PictureLayout layout, int width, int height, bool bottom_up);
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // The most bytes one picture can take.
  size_t MaxBytes() const;
  // Writes the picture; false when `capacity` is too small or the layout makes no pictures.
  bool Write(const I420Planes& source, uint8_t* target, size_t capacity, size_t* written);

 private:
  const PictureLayout layout_;
  const int width_;
  const int height_;
  const bool bottom_up_;
  void* jpeg_ = nullptr;          // the compressor, for MJPEG
  std::vector<uint8_t> chroma_;   // 4:2:2 chroma planes for the compressor
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_PICTURE_WRITER_H_
