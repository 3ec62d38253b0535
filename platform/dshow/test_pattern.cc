/*
 * Builds numbered test pictures in two stages. The constructor renders the unchanging scene once
 * into three base planes; Paint then copies those rows out for each picture, blends the bar over
 * them and stamps the code last, so the bar can't disturb it. ReadFrameNumber reverses the
 * stamping and relies on the same static geometry helpers as Paint, so a change to the cell layout
 * reaches both. Paint alters no member, which means a picture depends on its arguments and the
 * base planes alone and frames may be painted in any order.
 */
#include "platform/dshow/test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dshow/face_pattern/face_pattern.h"

namespace dshow {

namespace {

// Luma 60..190 with chroma within ±24 keeps every colour inside what RGB can hold, so the
// RGB layouts lose nothing to clipping.
constexpr double kChromaSwing = 24.0;
// Equals the top of the scene's luma range, so blending the bar in can't leave that range.
constexpr double kBarLuma = 190.0;
constexpr int kBarWidth = 12;
constexpr int kBarStepPerFrame = 4;
constexpr uint8_t kCodeDark = 16;
constexpr uint8_t kCodeLight = 235;
constexpr double kPi = 3.14159265358979323846;

// Rounds before limiting, as the cast alone would truncate. The long literals match the result of
// lround, because std::clamp needs one common type.
uint8_t Clamp(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// static
int TestPattern::CellWidth(int width) { return std::max(1, width / kCellsAcross); }

// static
int TestPattern::CodeLeft(int width) {
  // At width 640 a cell is 16 pixels and the code 192, so it starts at 224. Below 12 pixels the
  // difference is negative and the edge stays at 0.
  return std::max(0, (width - kCellsPerLine * CellWidth(width)) / 2);
}

// static
int TestPattern::LineHeight(int height) { return std::min(kCodeRows, height) / kCodeLines; }

// The initialisers use earlier members: base_u_ needs the chroma sizes and base_v_ needs base_u_,
// so the declaration order in the header must be kept.
TestPattern::TestPattern(int width, int height, const std::optional<RegionScript>& face)
    : width_(width),
      height_(height),
      chroma_width_((width + 1) / 2),
      chroma_height_((height + 1) / 2),
      base_y_(static_cast<size_t>(width) * height),
      base_u_(static_cast<size_t>(chroma_width_) * chroma_height_),
      base_v_(base_u_.size()) {
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < width_; ++column) {
      // The ramp gives 70 to 180 and the sine adds or takes 10, hence 60 to 190. The lower bound
      // of 1 avoids dividing by zero in a picture one pixel wide.
      base_y_[static_cast<size_t>(row) * width_ + column] =
          Clamp(70.0 + 110.0 * column / std::max(1, width_ - 1) +
                10.0 * std::sin(2 * kPi * row / std::max(1, height_)));
    }
  }
  for (int row = 0; row < chroma_height_; ++row) {
    for (int column = 0; column < chroma_width_; ++column) {
      const double fx = static_cast<double>(column) / chroma_width_;
      const double fy = static_cast<double>(row) / chroma_height_;
      const size_t at = static_cast<size_t>(row) * chroma_width_ + column;
      base_u_[at] = Clamp(128.0 + kChromaSwing * std::sin(2 * kPi * (fx + fy)));
      base_v_[at] = Clamp(128.0 + kChromaSwing * std::cos(2 * kPi * fx));
    }
  }
  if (!face) return;
  // The script gives the region as fractions of the picture: x = 0.25 at width 640 becomes 160.
  const FaceBox box{face->x * width_, face->y * height_, face->width * width_,
                    face->height * height_};
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < width_; ++column) {
      // Tests the pixel's centre rather than its corner.
      const FacePart part = FacePartAt(column + 0.5, row + 0.5, box);
      if (part == FacePart::kOutside) continue;
      base_y_[static_cast<size_t>(row) * width_ + column] = FaceLuma(part);
      // One chroma sample covers a block of 2 by 2 pixels, so the block's top left pixel alone
      // decides it. Parts without colour keep the gradient's chroma.
      if (row % 2 == 0 && column % 2 == 0 && FacePartHasColour(part)) {
        const size_t at = static_cast<size_t>(row / 2) * chroma_width_ + column / 2;
        base_u_[at] = kFaceChromaU;
        base_v_[at] = FaceChromaV(part);
      }
    }
  }
}

int TestPattern::BarLeft(int64_t half_frames) const {
  // Two pixels per half frame: frame 10 is 20 half frames and gives 40, and an odd row of the same
  // interlaced picture gives 42. The multiplication comes first so that an odd half frame isn't
  // rounded away.
  const int64_t position = half_frames * kBarStepPerFrame / 2;
  return static_cast<int>(position % std::max(1, width_));
}

// The scene must be copied before the bar, since the blend reads the luma already in the row.
void TestPattern::PaintRow(int row, int64_t half_frames, uint8_t* y) const {
  std::memcpy(y, &base_y_[static_cast<size_t>(row) * width_], static_cast<size_t>(width_));
  const int left = BarLeft(half_frames);
  for (int i = 0; i < kBarWidth; ++i) {
    // A bar that runs off the right edge comes back in on the left.
    const int column = (left + i) % width_;
    // A soft profile: full brightness in the middle, fading to the scene at the edges.
    const double weight = std::sin(kPi * (i + 0.5) / kBarWidth);
    y[column] = Clamp(y[column] * (1.0 - weight) + kBarLuma * weight);
  }
}

void TestPattern::Paint(int64_t frame_number, bool interlaced, const I420Planes& planes) const {
  for (int row = 0; row < height_; ++row) {
    // Time is doubled to stay in whole numbers: in interlaced frame 5 the even rows show 10 and
    // the odd rows 11.
    const int64_t half_frames = frame_number * 2 + (interlaced && (row % 2) ? 1 : 0);
    PaintRow(row, half_frames, planes.y + static_cast<size_t>(row) * planes.y_stride);
  }
  // The frame number, over the bar; its chroma is neutral so every conversion keeps it.
  const int cell = CellWidth(width_);
  const int left = CodeLeft(width_);
  // Limits the cells to those that fit, so that the fills below stay inside the row. A picture 8
  // pixels wide gets 8 cells, which ReadFrameNumber refuses to read.
  const int cells = std::min(kCellsPerLine, (width_ - left) / cell);
  const int line_height = LineHeight(height_);
  const uint32_t code = static_cast<uint32_t>(frame_number) & ((1u << kCodeBits) - 1);
  // With a height of 1 the line height is 0 and the loop doesn't run, so the division by it is
  // never reached.
  for (int row = 0; row < line_height * kCodeLines; ++row) {
    const int line = row / line_height;
    uint8_t* luma = planes.y + static_cast<size_t>(row) * planes.y_stride + left;
    for (int index = 0; index < cells; ++index) {
      // The upper line runs from bit 23 to 12, the lower from 11 to 0.
      const int bit = kCodeBits - 1 - (line * kCellsPerLine + index);
      const bool set = (code >> bit) & 1;
      std::memset(luma + index * cell, set ? kCodeLight : kCodeDark, static_cast<size_t>(cell));
    }
  }
  const int coded_left = left / 2;
  // The left edge rounds down and the right edge up, so chroma samples only half under the code
  // are neutral too: luma columns 113 to 209 give samples 56 to 105, end excluded.
  const int coded_right = std::min(chroma_width_, (left + cells * cell + 1) / 2);
  for (int row = 0; row < chroma_height_; ++row) {
    uint8_t* u = planes.u + static_cast<size_t>(row) * planes.u_stride;
    uint8_t* v = planes.v + static_cast<size_t>(row) * planes.v_stride;
    std::memcpy(u, &base_u_[static_cast<size_t>(row) * chroma_width_],
                static_cast<size_t>(chroma_width_));
    std::memcpy(v, &base_v_[static_cast<size_t>(row) * chroma_width_],
                static_cast<size_t>(chroma_width_));
    if (row * 2 < line_height * kCodeLines && coded_right > coded_left) {
      std::memset(u + coded_left, 128, static_cast<size_t>(coded_right - coded_left));
      std::memset(v + coded_left, 128, static_cast<size_t>(coded_right - coded_left));
    }
  }
}

int TestPattern::ReadFrameNumber(const uint8_t* y, int stride, int width, int height) {
  const int line_height = LineHeight(height);
  if (width < kCellsPerLine || line_height < 1) return -1;
  const int cell = CellWidth(width);
  const int left = CodeLeft(width);
  uint32_t code = 0;
  for (int line = 0; line < kCodeLines; ++line) {
    // Samples the middle of each cell, furthest from its neighbours. At 640x480 that is rows 4 and
    // 12, starting at column 232.
    const uint8_t* row = y + static_cast<size_t>(line * line_height + line_height / 2) * stride;
    for (int index = 0; index < kCellsPerLine; ++index)
      code = (code << 1) | (row[left + index * cell + cell / 2] > 128 ? 1u : 0u);
  }
  // 24 bits always fit a positive int, so no code can be mistaken for the -1 of a failure.
  return static_cast<int>(code);
}

}  // namespace dshow
