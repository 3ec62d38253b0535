#include "testing/capture_pipeline/preview_png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace capture_pipeline {

namespace {

// libpng's write state, released however the write ends.
class PngWriter {
 public:
  PngWriter() : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)) {
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_ = nullptr;
};

}  // namespace

bool SavePreviewPng(const std::string& path, const uint8_t* rows, size_t size, int width,
                    int height) {
  if (rows == nullptr || width <= 0 || height <= 0 ||
      size != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  PngWriter writer;
  if (!file || !writer.ok()) return false;
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> upright(stride);
  // libpng reports a failed write by jumping back here; only plain data lives across it.
  if (setjmp(png_jmpbuf(writer.png()))) return false;
  png_init_io(writer.png(), file.get());
  png_set_IHDR(writer.png(), writer.info(), static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png(), writer.info());
  // The last memory row is the top of the picture; each pixel turns from B, G, R to R, G, B.
  for (int row = height - 1; row >= 0; --row) {
    const uint8_t* source = rows + stride * static_cast<size_t>(row);
    for (size_t x = 0; x < stride; x += 3) {
      upright[x] = source[x + 2];
      upright[x + 1] = source[x + 1];
      upright[x + 2] = source[x];
    }
    png_write_row(writer.png(), upright.data());
  }
  png_write_end(writer.png(), nullptr);
  return std::fflush(file.get()) == 0;
}

}  // namespace capture_pipeline
