// A frame number drawn into the picture itself, so that a picture can be matched with the
// frame it came from at any receiver, whatever that receiver does to order, timing or
// timestamps. The number is a row of 20 black or white 32 x 32 cells across the top of the
// picture: 16 bits of the number (bit 0 leftmost) and 4 bits of a check (the sum of its four
// nibbles modulo 16), which turns a picture decoded with damage into "no number" rather than
// into a wrong one. Cells as large as two macroblocks survive lossy coding at any usual rate.
#ifndef BENCH_PLAY_LATENCY_FRAME_CODE_H_
#define BENCH_PLAY_LATENCY_FRAME_CODE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace sorvetil::bench {

class FrameCode {
 public:
  static constexpr int kCellSize = 32;
  static constexpr int kNumberBits = 16;
  static constexpr int kCheckBits = 4;
  static constexpr int kCells = kNumberBits + kCheckBits;
  // The narrowest picture that holds the whole row.
  static constexpr int kMinWidth = kCells * kCellSize;

  // The 4-bit check of a 16-bit number.
  static uint32_t Check(uint32_t number);

  // An ffmpeg filter graph (for -filter_script:v) that draws (frame index + `first`) modulo
  // 65536 into every picture.
  static std::string FfmpegFilter(uint32_t first);

  // The number in an I420 picture's luma plane, or nullopt when the picture is too small, a
  // cell is neither clearly black nor clearly white, or the check does not match.
  static std::optional<uint32_t> Read(const uint8_t* luma, int stride, int width, int height);
};

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_FRAME_CODE_H_
