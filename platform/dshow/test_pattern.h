// The synthetic camera's scene, painted as an I420 picture: smooth colour gradients, a soft
// bar that moves four pixels per frame, the frame number coded in the top rows and, where the
// device script puts one, the face of face_pattern/face_pattern.h. In interlaced mode the odd
// rows show the scene half a frame later.
//
// The frame number's code: 24 bits as cells of dark and light luma on neutral chroma, in two
// lines of 12 cells (bits 23..12 in the upper line, 11..0 in the lower, most significant on
// the left), each line half of the code rows high. A cell is a fortieth of the width wide, so
// the code spans the middle 30 % of the picture, and every bit of it stays inside any centred
// crop down to a 9:16 portrait region of a 16:9 picture. The number is unique over more than
// six days of pictures at 30 a second, and its low bits change with every picture.
#ifndef PLATFORM_DSHOW_TEST_PATTERN_H_
#define PLATFORM_DSHOW_TEST_PATTERN_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dshow/device_script/device_script.h"

namespace dshow {

struct I420Planes {
  uint8_t* y;
  int y_stride;
  uint8_t* u;
  int u_stride;
  uint8_t* v;
  int v_stride;
};

class TestPattern {
 public:
  // Rows at the top that carry the frame number (fewer in a picture lower than that).
  static constexpr int kCodeRows = 16;
  static constexpr int kCodeBits = 24;
  static constexpr int kCodeLines = 2;
  static constexpr int kCellsPerLine = kCodeBits / kCodeLines;
  // A cell is this fraction of the picture's width (at least one pixel).
  static constexpr int kCellsAcross = 40;

  TestPattern(int width, int height, const std::optional<RegionScript>& face);

  int width() const { return width_; }
  int height() const { return height_; }
  // Chroma planes are (width + 1) / 2 by (height + 1) / 2.
  void Paint(int64_t frame_number, bool interlaced, const I420Planes& planes) const;

  // The frame number (modulo 2^24) that Paint coded into a luma plane; -1 when the picture is
  // too small to carry it (narrower than 12 pixels or lower than 2).
  static int ReadFrameNumber(const uint8_t* y, int stride, int width, int height);

  // Where the code lies in a picture of this size: each cell's width, the code's left edge
  // and the height of each of its two lines.
  static int CellWidth(int width);
  static int CodeLeft(int width);
  static int LineHeight(int height);

 private:
  // The bar's left edge for a point in time counted in frames (half frames for odd fields).
  int BarLeft(int64_t half_frames) const;
  void PaintRow(int row, int64_t half_frames, uint8_t* y) const;

  const int width_;
  const int height_;
  const int chroma_width_;
  const int chroma_height_;
  // The scene without the bar and the code: gradients and the face.
  std::vector<uint8_t> base_y_;
  std::vector<uint8_t> base_u_;
  std::vector<uint8_t> base_v_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_TEST_PATTERN_H_
