// Writes the synthetic camera's pictures of the given frame numbers as raw I420, one after
// the other, so that ffmpeg can render the very picture the camera made for a counter and a
// preview cell can be compared with it.
//
// usage: pattern_frames WIDTH HEIGHT OUT.yuv FRAME_NUMBER...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/test_pattern.h"

namespace {

bool ReadNumber(const char* text, long min, long max, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= min && *value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  long width = 0;
  long height = 0;
  if (argc < 5 || !ReadNumber(argv[1], 16, 4096, &width) ||
      !ReadNumber(argv[2], 2, 4096, &height)) {
    std::fprintf(stderr, "usage: pattern_frames WIDTH HEIGHT OUT.yuv FRAME_NUMBER...\n");
    return 2;
  }
  const dshow::TestPattern pattern(static_cast<int>(width), static_cast<int>(height),
                                   std::nullopt);
  const int chroma_width = static_cast<int>((width + 1) / 2);
  const int chroma_height = static_cast<int>((height + 1) / 2);
  std::vector<uint8_t> picture(static_cast<size_t>(width * height) +
                               2 * static_cast<size_t>(chroma_width) * chroma_height);
  FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  uint8_t* const u = picture.data() + width * height;
  uint8_t* const v = u + static_cast<size_t>(chroma_width) * chroma_height;
  const dshow::I420Planes planes{picture.data(), static_cast<int>(width), u, chroma_width,
                                 v, chroma_width};
  for (int i = 4; i < argc; ++i) {
    long frame = 0;
    if (!ReadNumber(argv[i], 0, 1L << 30, &frame)) {
      std::fprintf(stderr, "pattern_frames: bad frame number '%s'\n", argv[i]);
      std::fclose(out);
      return 2;
    }
    pattern.Paint(frame, false, planes);
    if (std::fwrite(picture.data(), 1, picture.size(), out) != picture.size()) {
      std::perror(argv[3]);
      std::fclose(out);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
