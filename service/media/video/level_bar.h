// The microphone level drawn on the finished preview picture: a blue bar 25 pixels wide at the
// left edge, standing 25 rows above the bottom and growing upward, up to 80 rows at full level.
#ifndef SERVICE_MEDIA_VIDEO_LEVEL_BAR_H_
#define SERVICE_MEDIA_VIDEO_LEVEL_BAR_H_

#include <cstdint>

namespace media {

class LevelBar {
 public:
  static constexpr int32_t kReservedHeight = 25;  // Rows kept free under the bar.
  static constexpr int32_t kMaxRenderHeight = 80;  // The tallest bar.
  static constexpr int32_t kBarWidth = 25;         // Pixels.

  LevelBar();

  // Draws the bar for `volume` (0 to 1) on a 24-bit picture whose rows are stored bottom-up,
  // `width` pixels of 3 bytes each per row; returns the number of bar rows drawn. A level
  // outside 0 to 1 is clipped, and the bar never leaves the picture.
  int32_t Draw(uint8_t* rows, int32_t width, int32_t height, double volume) const;

 private:
  // B, G, R of the bar for every pixel of one row.
  uint8_t line_[kBarWidth * 3];
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_LEVEL_BAR_H_
