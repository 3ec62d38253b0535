// A logo picture as a hostile local program could leave it beside the service.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "service/content/logo_png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    logging::SetMinLogLevel(logging::LOG_FATAL);
    return true;
  }();
  (void)quiet;
  if (size == 0)
    return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file)
    return 0;
  content::LogoEntry entry;
  if (content::DecodeLogoPngStream(file, &entry)) {
    if (!entry.pixels || entry.picture_width <= 0 || entry.picture_height <= 0 ||
        entry.picture_width > static_cast<int32_t>(content::kMaxLogoSide) ||
        entry.picture_height > static_cast<int32_t>(content::kMaxLogoSide))
      std::abort();
    // Every byte of the block was written: reading it all shows no uninitialised or
    // out-of-bounds byte to the sanitizers.
    uint32_t sum = 0;
    const size_t bytes = size_t(entry.picture_width) * size_t(entry.picture_height) * 4;
    for (size_t i = 0; i < bytes; ++i)
      sum += entry.pixels[i];
    (void)sum;
  }
  std::fclose(file);
  return 0;
}
