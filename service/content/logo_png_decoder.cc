#include "service/content/logo_png_decoder.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <new>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace content {

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr uint32_t kBytesPerPixel = 4;

// Everything a decode touches lives here rather than in locals of the function that calls
// setjmp, so nothing is lost when libpng's error handler jumps back.
struct PngDecodeJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool refused = false;

  ~PngDecodeJob() {
    if (png)
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    delete[] rows;
    delete[] pixels;
  }
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (a bad ancillary chunk, a CRC libpng chose to ignore) change nothing here.
void OnPngWarning(png_structp, png_const_charp) {}

// Runs libpng over the stream; false on any libpng error or refusal. Only `job` and the
// stream are used after setjmp, and neither is a local of this function.
bool ReadPicture(PngDecodeJob* job, FILE* file) {
  if (setjmp(png_jmpbuf(job->png)))
    return false;
  png_init_io(job->png, file);
  png_set_sig_bytes(job->png, kSignatureBytes);
  png_read_info(job->png, job->info);

  job->width = png_get_image_width(job->png, job->info);
  job->height = png_get_image_height(job->png, job->info);
  if (job->width == 0 || job->height == 0 || job->width > kMaxLogoSide ||
      job->height > kMaxLogoSide) {
    job->refused = true;
    return false;
  }

  // Every kind of PNG becomes 8-bit RGBA: palette and low-bit grey expand to 8-bit samples
  // (with alpha from a transparency chunk), 16-bit samples are scaled to 8, grey becomes RGB,
  // and a picture without alpha gets an opaque one after the colour.
  png_set_expand(job->png);
  png_set_scale_16(job->png);
  png_set_gray_to_rgb(job->png);
  png_set_add_alpha(job->png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);

  const uint64_t row_bytes = static_cast<uint64_t>(job->width) * kBytesPerPixel;
  if (png_get_rowbytes(job->png, job->info) != row_bytes ||
      png_get_bit_depth(job->png, job->info) != 8 || png_get_channels(job->png, job->info) != 4) {
    job->refused = true;
    return false;
  }
  const uint64_t total = row_bytes * job->height;  // At most 64 MiB.
  job->pixels = new (std::nothrow) uint8_t[total];
  job->rows = new (std::nothrow) png_bytep[job->height];
  if (!job->pixels || !job->rows)
    return false;
  // The first row of the file is the last row of the block.
  for (uint32_t y = 0; y < job->height; ++y)
    job->rows[y] = job->pixels + (job->height - 1 - y) * row_bytes;
  png_read_image(job->png, job->rows);
  png_read_end(job->png, nullptr);
  return true;
}

}  // namespace

bool DecodeLogoPng(const std::string& narrow_path, LogoEntry* entry) {
  base::FileReadError error = base::FileReadError::kNone;
  const int fd = base::OpenRegularFileForReading(base::FilePath(narrow_path), &error);
  if (fd < 0) {
    // A missing picture is passed over silently; a FIFO or a device in its place is named.
    if (error == base::FileReadError::kNotRegularFile)
      LOG(WARNING) << "Logo picture " << narrow_path << " is not a regular file";
    return false;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return false;
  }
  const bool decoded = DecodeLogoPngStream(file, entry);
  std::fclose(file);
  return decoded;
}

bool DecodeLogoPngStream(FILE* file, LogoEntry* entry) {
  png_byte signature[kSignatureBytes];
  PngDecodeJob job;
  bool decoded = false;
  if (std::fread(signature, 1, kSignatureBytes, file) == kSignatureBytes &&
      png_sig_cmp(signature, 0, kSignatureBytes) == 0) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnPngError, &OnPngWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    decoded = job.info && ReadPicture(&job, file);
  }
  if (!decoded) {
    if (job.refused) {
      LOG(WARNING) << "Logo picture of " << job.width << "x" << job.height
                   << " refused: at most " << kMaxLogoSide << " pixels a side, 8-bit RGBA.";
    }
    LOG(ERROR) << "Failed to decode the png image.";
    return false;
  }
  entry->picture_width = static_cast<int32_t>(job.width);
  entry->picture_height = static_cast<int32_t>(job.height);
  entry->pixels.reset(job.pixels);
  job.pixels = nullptr;
  return true;
}

}  // namespace content
