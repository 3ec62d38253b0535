/*
 * Converts I420 frames into a caller's buffer, with libyuv for the raw layouts and TurboJPEG for
 * JPEG. The constructor sets up a compressor and a chroma buffer only for kMjpeg, and Write reuses
 * both for every JPEG picture, so JPEG calls on one object must not overlap. A caller sizes its
 * buffer with MaxBytes and learns from `written` how much was filled, which for JPEG varies with
 * the picture.
 */
#include "platform/dshow/picture_writer.h"

#include <turbojpeg.h>

#include <cstring>

#include "libyuv.h"

namespace dshow {

namespace {

// Rounds up so that the last column of an odd width keeps its chroma: 5 pixels take 3 samples, 4
// take 2.
int ChromaWidth(int width) { return (width + 1) / 2; }

}  // namespace

PictureWriter::PictureWriter(PictureLayout layout, int width, int height, bool bottom_up)
    : layout_(layout), width_(width), height_(height), bottom_up_(bottom_up) {
  if (layout_ == PictureLayout::kMjpeg) {
    jpeg_ = tjInitCompress();
    // U and then V, each of half width but full height: 640x480 takes 2 * 320 * 480 = 307200
    // bytes.
    chroma_.resize(2 * static_cast<size_t>(ChromaWidth(width)) * height);
  }
}

PictureWriter::~PictureWriter() {
  if (jpeg_) tjDestroy(jpeg_);
}

size_t PictureWriter::MaxBytes() const {
  // TurboJPEG's worst case for this size and subsampling, not the length of a typical picture.
  if (layout_ == PictureLayout::kMjpeg) return tjBufSize(width_, height_, TJSAMP_422);
  return ImageBytes(layout_, width_, height_);
}

bool PictureWriter::Write(const I420Planes& source, uint8_t* target, size_t capacity,
                          size_t* written) {
  *written = 0;
  // libyuv flips the picture when the height is negative. Only the RGB cases pass this value; the
  // YUV cases pass `height_` and stay top-down.
  const int height = bottom_up_ ? -height_ : height_;
  const int stride = static_cast<int>(RowBytes(layout_, width_));
  // The raw conversions know nothing of `capacity`, so it is checked before they run; JPEG has its
  // own bound below.
  if (layout_ != PictureLayout::kMjpeg && capacity < ImageBytes(layout_, width_, height_))
    return false;
  switch (layout_) {
    case PictureLayout::kI420: {
      const size_t y_bytes = static_cast<size_t>(width_) * height_;
      const size_t c_bytes = static_cast<size_t>(ChromaWidth(width_)) * ((height_ + 1) / 2);
      // The planes lie back to back without row padding. A 5x3 picture has 15 bytes of Y and 3 * 2
      // = 6 each of U and V, 27 in all.
      libyuv::I420Copy(source.y, source.y_stride, source.u, source.u_stride, source.v,
                       source.v_stride, target, width_, target + y_bytes, ChromaWidth(width_),
                       target + y_bytes + c_bytes, ChromaWidth(width_), width_, height_);
      *written = y_bytes + 2 * c_bytes;
      return true;
    }
    case PictureLayout::kYuy2:
      libyuv::I420ToYUY2(source.y, source.y_stride, source.u, source.u_stride, source.v,
                         source.v_stride, target, stride, width_, height_);
      break;
    case PictureLayout::kUyvy:
      libyuv::I420ToUYVY(source.y, source.y_stride, source.u, source.u_stride, source.v,
                         source.v_stride, target, stride, width_, height_);
      break;
    case PictureLayout::kRgb24:
      // Padding bytes at the row ends are part of the picture's bytes; keep them defined.
      std::memset(target, 0, ImageBytes(layout_, width_, height_));
      libyuv::I420ToRGB24(source.y, source.y_stride, source.u, source.u_stride, source.v,
                          source.v_stride, target, stride, width_, height);
      break;
    case PictureLayout::kArgb32:
      libyuv::I420ToARGB(source.y, source.y_stride, source.u, source.u_stride, source.v,
                         source.v_stride, target, stride, width_, height);
      break;
    case PictureLayout::kMjpeg: {
      // The scene's 4:2:0 chroma, doubled vertically, as a camera's 4:2:2 JPEG carries it.
      const int chroma_width = ChromaWidth(width_);
      uint8_t* u = chroma_.data();
      uint8_t* v = u + static_cast<size_t>(chroma_width) * height_;
      // The width stays the same, so the filter blends only between rows: 240 chroma rows become
      // 480 for a 480-line picture.
      libyuv::ScalePlane(source.u, source.u_stride, chroma_width, (height_ + 1) / 2, u,
                         chroma_width, chroma_width, height_, libyuv::kFilterBilinear);
      libyuv::ScalePlane(source.v, source.v_stride, chroma_width, (height_ + 1) / 2, v,
                         chroma_width, chroma_width, height_, libyuv::kFilterBilinear);
      const unsigned char* planes[3] = {source.y, u, v};
      const int strides[3] = {source.y_stride, chroma_width, chroma_width};
      unsigned char* out = target;
      // Goes in as the room at `out` and comes back as the length of the JPEG.
      unsigned long size = static_cast<unsigned long>(capacity);
      // TJFLAG_NOREALLOC forbids the compressor to grow the buffer, so it must hold the worst case
      // from the start.
      if (capacity < MaxBytes()) return false;
      if (tjCompressFromYUVPlanes(jpeg_, planes, width_, strides, height_, TJSAMP_422, &out,
                                  &size, kJpegQuality, TJFLAG_NOREALLOC) != 0)
        return false;
      *written = size;
      return true;
    }
    case PictureLayout::kNone:
      return false;
  }
  *written = ImageBytes(layout_, width_, height_);
  return true;
}

}  // namespace dshow
