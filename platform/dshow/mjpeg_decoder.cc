/*
 * Decode reads the header first and settles size and chroma layout before a pixel is written.
 * TurboJPEG then fills the planes, and chroma that the stream keeps at a higher resolution is
 * scaled down into the target. The TurboJPEG handle and the chroma_ scratch buffer live across
 * calls, so successive pictures reuse both. If the handle could not be created, this shows only as
 * Decode returning false.
 */
#include "platform/dshow/mjpeg_decoder.h"

#include <turbojpeg.h>

#include <cstring>

#include "libyuv.h"

namespace dshow {

namespace {

// Progressive pictures with endless scans would take unbounded time; camera pictures are
// baseline.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

}  // namespace

MjpegDecoder::MjpegDecoder(int width, int height)
    : width_(width), height_(height), handle_(tjInitDecompress()) {}

MjpegDecoder::~MjpegDecoder() {
  if (handle_) tjDestroy(handle_);
}

size_t MjpegDecoder::OutputBytes() const {
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  // Rounding up keeps a chroma sample for an odd last column or row: 17 × 9 gives 153 + 2 × 9 × 5
  // = 243 bytes.
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

bool MjpegDecoder::Decode(const uint8_t* jpeg, size_t size, uint8_t* i420, size_t capacity) {
  // The upper limit keeps the casts to unsigned long lossless where that type has 32 bits.
  if (!handle_ || !jpeg || size == 0 || size > 0x7FFFFFFF || capacity < OutputBytes())
    return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle_, jpeg, static_cast<unsigned long>(size), &width, &height,
                          &subsampling, &colorspace) != 0)
    return false;
  if (width != width_ || height != height_) return false;

  const int chroma_width = (width_ + 1) / 2;
  const int chroma_height = (height_ + 1) / 2;
  uint8_t* y = i420;
  uint8_t* u = y + static_cast<size_t>(width_) * height_;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * chroma_height;
  unsigned char* planes[3] = {y, u, v};
  int strides[3] = {width_, chroma_width, chroma_width};

  int plane_width = chroma_width, plane_height = chroma_height;
  // Finds the chroma plane size the stream stores. For 640 × 480, 4:2:2 has 320 × 480, 4:4:0 has
  // 640 × 240 and 4:4:4 has 640 × 480.
  switch (subsampling) {
    case TJSAMP_420:
      break;
    case TJSAMP_422:
      plane_height = height_;
      break;
    case TJSAMP_444:
      plane_width = width_;
      plane_height = height_;
      break;
    case TJSAMP_440:
      plane_width = width_;
      break;
    case TJSAMP_GRAY:
      plane_width = 0;
      break;
    default:  // 4:1:1 and what else a stream may claim
      return false;
  }
  if (subsampling != TJSAMP_420 && subsampling != TJSAMP_GRAY) {
    // The luma plane still goes straight into the picture; only chroma takes a detour.
    chroma_.resize(2 * static_cast<size_t>(plane_width) * plane_height);
    // Taken after the resize, which may move the buffer.
    planes[1] = chroma_.data();
    planes[2] = chroma_.data() + static_cast<size_t>(plane_width) * plane_height;
    strides[1] = strides[2] = plane_width;
  }
  if (tjDecompressToYUVPlanes(handle_, jpeg, static_cast<unsigned long>(size), planes, width_,
                              strides, height_, kDecodeFlags) != 0)
    return false;
  if (subsampling == TJSAMP_GRAY) {
    // 128 is the zero of both colour differences. U and V lie back to back, so one call fills
    // both.
    std::memset(u, 128, static_cast<size_t>(chroma_width) * chroma_height * 2);
  } else if (subsampling != TJSAMP_420) {
    for (int plane = 1; plane <= 2; ++plane) {
      libyuv::ScalePlane(planes[plane], plane_width, plane_width, plane_height,
                         plane == 1 ? u : v, chroma_width, chroma_width, chroma_height,
                         libyuv::kFilterBox);
    }
  }
  return true;
}

}  // namespace dshow
