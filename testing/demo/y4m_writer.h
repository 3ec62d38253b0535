// Writes I420 pictures as a YUV4MPEG2 (.y4m) file, the plain container that ffmpeg, ffprobe and
// most players read without being told the picture size or format.
#ifndef TESTING_DEMO_Y4M_WRITER_H_
#define TESTING_DEMO_Y4M_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace sorvetil::demo {

class Y4mWriter {
 public:
  Y4mWriter() = default;
  ~Y4mWriter();
  Y4mWriter(const Y4mWriter&) = delete;
  Y4mWriter& operator=(const Y4mWriter&) = delete;

  // Creates (or truncates) `path` and writes the stream header for pictures of `width` x
  // `height` at `rate_numerator` / `rate_denominator` pictures per second. False, with the
  // reason in `error`, for a size or rate that is not positive or a file that cannot be made.
  bool Open(const std::string& path, int width, int height, int rate_numerator,
            int rate_denominator, std::string* error);

  // Appends one picture: tightly packed Y, U and V planes, the chroma planes of
  // ((width + 1) / 2) x ((height + 1) / 2) bytes. False when the file is not open, the size
  // differs from the header's (a y4m stream has one size) or the write failed.
  bool WriteFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height);

  // Flushes and closes; false when the data did not all reach the file.
  bool Close();

  bool is_open() const { return file_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  int frames_written() const { return frames_written_; }

 private:
  FILE* file_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int frames_written_ = 0;
  bool failed_ = false;  // a write failed: the file is incomplete
};

}  // namespace sorvetil::demo

#endif  // TESTING_DEMO_Y4M_WRITER_H_
