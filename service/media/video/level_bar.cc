#include "service/media/video/level_bar.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// In the picture's byte order: blue, green, red.
constexpr uint8_t kBarColour[3] = {0xFF, 0x92, 0x00};

}  // namespace

LevelBar::LevelBar() {
  for (int32_t pixel = 0; pixel < kBarWidth; ++pixel)
    std::memcpy(line_ + pixel * 3, kBarColour, sizeof(kBarColour));
}

int32_t LevelBar::Draw(uint8_t* rows, int32_t width, int32_t height, double volume) const {
  if (rows == nullptr || width <= 0) return 0;
  // Written so that a level that is not a number draws nothing.
  int32_t bar_rows = 0;
  if (volume > 0.0)
    bar_rows = volume >= 1.0 ? kMaxRenderHeight
                             : static_cast<int32_t>(volume * kMaxRenderHeight);
  bar_rows = std::min(bar_rows, height - kReservedHeight);
  if (bar_rows <= 0) return 0;
  const size_t stride = static_cast<size_t>(width) * 3;
  const size_t bar_bytes = static_cast<size_t>(std::min(width, kBarWidth)) * 3;
  for (int32_t r = 0; r < bar_rows; ++r)
    std::memcpy(rows + stride * static_cast<size_t>(kReservedHeight + r), line_, bar_bytes);
  return bar_rows;
}

}  // namespace media
