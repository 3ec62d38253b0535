// The synthetic camera's scene, painted as an I420 picture: smooth colour gradients, a soft
// bar that moves four pixels per frame, the frame number coded in the top rows (16 bits, most
// significant first, as cells of dark and light luma across the width) and, where the device
// script puts one, the face of face_pattern/face_pattern.h. In interlaced mode the odd rows
// show the scene half a frame later.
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
  static constexpr int kCodeBits = 16;

  TestPattern(int width, int height, const std::optional<RegionScript>& face);

  int width() const { return width_; }
  int height() const { return height_; }
  // Chroma planes are (width + 1) / 2 by (height + 1) / 2.
  void Paint(int64_t frame_number, bool interlaced, const I420Planes& planes) const;

  // The frame number (modulo 2^16) that Paint coded into a luma plane; -1 when the picture is
  // too small to carry it (narrower than 16 pixels).
  static int ReadFrameNumber(const uint8_t* y, int stride, int width, int height);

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
