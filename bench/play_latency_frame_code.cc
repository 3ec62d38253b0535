#include "bench/play_latency_frame_code.h"

#include <cstdlib>

namespace sorvetil::bench {

namespace {

// Limited-range luma of the drawn cells is 16 (black) or 235 (white); the middle of a cell
// stays well away from 128 unless the picture was damaged.
constexpr int kThreshold = 128;
constexpr int kDoubtBand = 48;

// The frame's number as an ffmpeg expression of the frame index n.
std::string NumberExpression(uint32_t first) {
  return "mod(n+" + std::to_string(first) + ",65536)";
}

}  // namespace

uint32_t FrameCode::Check(uint32_t number) {
  return ((number & 0xF) + ((number >> 4) & 0xF) + ((number >> 8) & 0xF) + ((number >> 12) & 0xF)) &
         0xF;
}

std::string FrameCode::FfmpegFilter(uint32_t first) {
  const std::string number = NumberExpression(first % 65536);
  const std::string check = "mod(mod(" + number + ",16)+mod(floor(" + number + "/16),16)+mod(floor(" +
                            number + "/256),16)+floor(" + number + "/4096),16)";
  std::string graph = "drawbox=x=0:y=0:w=" + std::to_string(kMinWidth) +
                      ":h=" + std::to_string(kCellSize) + ":color=black:t=fill";
  for (int cell = 0; cell < kCells; ++cell) {
    const bool number_bit = cell < kNumberBits;
    const int bit = number_bit ? cell : cell - kNumberBits;
    const std::string& value = number_bit ? number : check;
    graph += ",drawbox=x=" + std::to_string(cell * kCellSize) + ":y=0:w=" +
             std::to_string(kCellSize) + ":h=" + std::to_string(kCellSize) +
             ":color=white:t=fill:enable='eq(mod(floor(" + value + "/" +
             std::to_string(1u << bit) + "),2),1)'";
  }
  return graph + "\n";
}

std::optional<uint32_t> FrameCode::Read(const uint8_t* luma, int stride, int width, int height) {
  if (luma == nullptr || width < kMinWidth || height < kCellSize || stride < width)
    return std::nullopt;
  uint32_t bits = 0;
  for (int cell = 0; cell < kCells; ++cell) {
    // The middle quarter of the cell: its edges are where the coder smears.
    const int x0 = cell * kCellSize + kCellSize / 4;
    const int y0 = kCellSize / 4;
    int sum = 0;
    for (int y = y0; y < y0 + kCellSize / 2; ++y) {
      for (int x = x0; x < x0 + kCellSize / 2; ++x)
        sum += luma[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
    }
    const int mean = sum / (kCellSize / 2 * kCellSize / 2);
    if (std::abs(mean - kThreshold) < kDoubtBand)
      return std::nullopt;
    if (mean > kThreshold)
      bits |= 1u << cell;
  }
  const uint32_t number = bits & 0xFFFF;
  if ((bits >> kNumberBits) != Check(number))
    return std::nullopt;
  return number;
}

}  // namespace sorvetil::bench
