/*
 * Writes raw 4:2:0 pictures to a YUV4MPEG2 file: a stream header from Open, then a frame marker
 * and three planes for each WriteFrame. The size given to Open holds for the whole file, and a
 * failed write is remembered until Close reports it or another Open resets it.
 */
#include "testing/demo/y4m_writer.h"

#include <cerrno>
#include <cstring>

namespace sorvetil::demo {

Y4mWriter::~Y4mWriter() { Close(); }

bool Y4mWriter::Open(const std::string& path, int width, int height, int rate_numerator,
                     int rate_denominator, std::string* error) {
  // Ends an earlier file first, so the writer can be reused without leaking its handle.
  Close();
  if (width <= 0 || height <= 0 || rate_numerator <= 0 || rate_denominator <= 0) {
    *error = "no y4m stream for " + std::to_string(width) + "x" + std::to_string(height) +
             " at " + std::to_string(rate_numerator) + "/" + std::to_string(rate_denominator) +
             " fps";
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  width_ = width;
  height_ = height;
  frames_written_ = 0;
  failed_ = false;
  // Progressive, square pixels; "C420jpeg" is what ffmpeg itself writes for yuv420p.
  if (std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", width, height,
                   rate_numerator, rate_denominator) < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    Close();
    return false;
  }
  return true;
}

bool Y4mWriter::WriteFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                           int height) {
  // A picture of another size is refused without marking the file as failed, since nothing has
  // been written.
  if (file_ == nullptr || failed_ || width != width_ || height != height_)
    return false;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Odd sizes round up: 5x3 has 15 luma bytes and 3x2 = 6 in each chroma plane. Planes are read as
  // one block, so rows must be packed without padding.
  const size_t chroma =
      static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  static constexpr char kFrameHeader[] = "FRAME\n";
  const bool written = std::fwrite(kFrameHeader, 1, sizeof(kFrameHeader) - 1, file_) ==
                           sizeof(kFrameHeader) - 1 &&
                       std::fwrite(y, 1, luma, file_) == luma &&
                       std::fwrite(u, 1, chroma, file_) == chroma &&
                       std::fwrite(v, 1, chroma, file_) == chroma;
  if (!written) {
    // After a short write every later frame would be read shifted: stop writing, and let
    // Close report the file as incomplete.
    failed_ = true;
    return false;
  }
  ++frames_written_;
  return true;
}

bool Y4mWriter::Close() {
  if (file_ == nullptr)
    return !failed_;
  // Buffered data may fail to reach the disk only here, so both results count; fclose runs even
  // when the flush failed.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed && !failed_;
}

}  // namespace sorvetil::demo
