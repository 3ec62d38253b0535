#include "service/media/video/bilinear_plane_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "libyuv/cpu_id.h"
#include "libyuv/planar_functions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define SORVETIL_BILINEAR_SHUFFLE 1
#endif

namespace media {

namespace {

constexpr int kBlockPixels = 8;
constexpr int kBlockBytes = 16;
// libyuv scales planes this wide and wider with another column filter.
constexpr int kWidestSource = 32768;

// libyuv's 16.16 step from `from` to `to` pixels.
int FixedStep(int from, int to) {
  return static_cast<int>((static_cast<int64_t>(from) << 16) / to);
}

// libyuv's start on a smaller output: half a step in, less half a pixel, so each output
// pixel is filtered from the two source pixels around its centre.
int CentredStart(int step) { return (step >> 1) - 32768; }

// libyuv's 16.16 step up from `from` to `to` pixels: the last output pixel lands just short
// of the last source pixel.
int FixedStepUp(int from, int to) {
  return static_cast<int>(((static_cast<int64_t>(from) << 16) - 0x00010001) / (to - 1));
}

// The 16.16 source position of every output column.
std::vector<int> ColumnPositions(int source_width, int output_width, bool up) {
  const int step =
      up ? FixedStepUp(source_width, output_width) : FixedStep(source_width, output_width);
  std::vector<int> positions(static_cast<size_t>(output_width));
  int x = up ? 0 : CentredStart(step);
  for (int& position : positions) {
    position = x;
    x += step;
  }
  return positions;
}

// The source bytes one block of output pixels reads, from its first pixel's left one to its
// last pixel's right one.
bool BlocksFitTheShuffle(const std::vector<int>& positions) {
  for (size_t first = 0; first + kBlockPixels <= positions.size(); first += kBlockPixels) {
    const int span = (positions[first + kBlockPixels - 1] >> 16) + 1 - (positions[first] >> 16);
    if (span >= kBlockBytes) return false;
  }
  return true;
}

// One output pixel from its two source pixels and the 7-bit weight of the right one.
uint8_t Blend(uint8_t left, uint8_t right, int fraction) {
  return static_cast<uint8_t>(((128 - fraction) * left + fraction * right + 64) >> 7);
}

}  // namespace

// static
bool BilinearPlaneScaler::IsUp(const gfx::Size& source, const gfx::Size& output) {
  return output.width() > source.width() && output.height() > source.height();
}

// static
bool BilinearPlaneScaler::Handles(const gfx::Size& source, const gfx::Size& output) {
#if defined(SORVETIL_BILINEAR_SHUFFLE)
  const int64_t sw = source.width(), sh = source.height();
  const int64_t dw = output.width(), dh = output.height();
  // Without SSSE3 libyuv's column filter weighs with 16 bits, not 7.
  if (!libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) return false;
  if (IsUp(source, output)) {
    // libyuv has roads of its own for twice the size; a side of one pixel is not filtered.
    if (sw < 2 || sh < 2 || sw >= kWidestSource) return false;
    if ((dw + 1) / 2 == sw || (dh + 1) / 2 == sh) return false;
    return BlocksFitTheShuffle(ColumnPositions(source.width(), output.width(), true));
  }
  if (dw <= 0 || dh <= 0 || dw >= sw || dh >= sh || sw >= kWidestSource) return false;
  // libyuv leaves the rows unblended at a third of the height, and has roads of its own for
  // three quarters, a half, three eighths and a quarter.
  if (dh * 3 == sh) return false;
  if ((4 * dw == 3 * sw && 4 * dh == 3 * sh) || (2 * dw == sw && 2 * dh == sh) ||
      (8 * dw == 3 * sw && 8 * dh == 3 * sh) || (4 * dw == sw && 4 * dh == sh))
    return false;
  return BlocksFitTheShuffle(ColumnPositions(source.width(), output.width(), false));
#else
  (void)source;
  (void)output;
  return false;
#endif
}

BilinearPlaneScaler::BilinearPlaneScaler(const gfx::Size& source, const gfx::Size& output)
    : source_(source), output_(output) {
  DCHECK(Handles(source, output));
  const bool up = IsUp(source, output);
  step_y_ = up ? FixedStepUp(source.height(), output.height())
               : FixedStep(source.height(), output.height());
  first_y_ = up ? 0 : CentredStart(step_y_);
  const std::vector<int> positions = ColumnPositions(source.width(), output.width(), up);
  for (const int x : positions) {
    column_index_.push_back(x >> 16);
    column_fraction_.push_back(static_cast<uint8_t>((x >> 9) & 0x7F));
  }
  for (size_t first = 0; first + kBlockPixels <= positions.size(); first += kBlockPixels) {
    BilinearColumnBlock block;
    block.offset = column_index_[first];
    for (int k = 0; k < kBlockPixels; ++k) {
      const int left = column_index_[first + k] - block.offset;
      const int fraction = column_fraction_[first + k];
      block.shuffle[2 * k] = static_cast<uint8_t>(left);
      block.shuffle[2 * k + 1] = static_cast<uint8_t>(left + 1);
      block.weights[2 * k] = static_cast<uint8_t>(128 - fraction);
      block.weights[2 * k + 1] = static_cast<uint8_t>(fraction);
    }
    blocks_.push_back(block);
  }
}

BilinearPlaneScaler::~BilinearPlaneScaler() = default;

void BilinearPlaneScaler::Scale(const uint8_t* source, int source_stride, uint8_t* output,
                                int output_stride) const {
  if (IsUp(source_, output_)) {
    ScaleUp(source, source_stride, output, output_stride);
  } else {
    ScaleDown(source, source_stride, output, output_stride);
  }
}

void BilinearPlaneScaler::ScaleUp(const uint8_t* source, int source_stride, uint8_t* output,
                                  int output_stride) const {
  // Steps as libyuv's road up takes them: two filtered rows, the upper one and the one below,
  // and a source pointer one row ahead of the lower one, which stops short of the last rows.
  const size_t width = static_cast<size_t>(source_.width());
  const size_t filtered_width = static_cast<size_t>(output_.width());
  // A block's load reads up to 16 bytes from its first pixel: each source row is filtered from
  // a copy with room behind it.
  std::vector<uint8_t> padded(width + kBlockBytes);
  std::vector<uint8_t> filtered(2 * filtered_width);
  auto filter = [&](const uint8_t* row, uint8_t* into) {
    std::copy(row, row + width, padded.begin());
    FilterColumns(padded.data(), into);
  };
  const int last_y = (source_.height() - 1) << 16;
  int y = std::min(first_y_, last_y);
  int index = y >> 16;
  const uint8_t* row = source + static_cast<ptrdiff_t>(index) * source_stride;
  uint8_t* upper = filtered.data();
  uint8_t* lower = upper + filtered_width;
  filter(row, upper);
  if (source_.height() > 1) row += source_stride;
  filter(row, lower);
  if (source_.height() > 2) row += source_stride;
  int last_index = index;
  for (int j = 0; j < output_.height(); ++j) {
    index = y >> 16;
    if (index != last_index) {
      if (y > last_y) {
        y = last_y;
        index = y >> 16;
        row = source + static_cast<ptrdiff_t>(index) * source_stride;
      }
      if (index != last_index) {
        // The upper row's buffer takes the next row down; the lower one becomes the upper.
        filter(row, upper);
        std::swap(upper, lower);
        last_index = index;
        if (y + 65536 < last_y) row += source_stride;
      }
    }
    libyuv::InterpolatePlane(upper, 0, lower, 0, output + static_cast<ptrdiff_t>(j) * output_stride,
                             0, output_.width(), 1, (y >> 8) & 0xFF);
    y += step_y_;
  }
}

void BilinearPlaneScaler::ScaleDown(const uint8_t* source, int source_stride, uint8_t* output,
                                    int output_stride) const {
  // A block's load reads up to 16 bytes from its first pixel, and the last pixel's right
  // neighbour (weight 0) may lie one past the row.
  std::vector<uint8_t> row(static_cast<size_t>(source_.width()) + kBlockBytes);
  const int last_y = (source_.height() - 1) << 16;
  int y = std::min(first_y_, last_y);
  for (int j = 0; j < output_.height(); ++j) {
    const int top_index = y >> 16;
    const uint8_t* top = source + static_cast<ptrdiff_t>(top_index) * source_stride;
    const uint8_t* bottom = top_index + 1 < source_.height() ? top + source_stride : top;
    libyuv::InterpolatePlane(top, source_stride, bottom, source_stride, row.data(),
                             source_.width(), source_.width(), 1, (y >> 8) & 0xFF);
    FilterColumns(row.data(), output + static_cast<ptrdiff_t>(j) * output_stride);
    y = std::min(y + step_y_, last_y);
  }
}

#if defined(SORVETIL_BILINEAR_SHUFFLE)
namespace {

// libyuv's arithmetic: the pixels made signed (less 128) against unsigned weights that add
// up to 128, then 128 * 128 and the rounding 64 added back before the shift by 7.
__attribute__((target("ssse3"))) void FilterBlocks(const BilinearColumnBlock* blocks,
                                                   size_t count, const uint8_t* row,
                                                   uint8_t* output) {
  const __m128i to_signed = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i rounding = _mm_set1_epi16(0x4040);
  for (const BilinearColumnBlock* block = blocks; block != blocks + count;
       ++block, output += kBlockPixels) {
    const __m128i shuffle =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->shuffle.data()));
    const __m128i weights =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->weights.data()));
    const __m128i pixels =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + block->offset));
    const __m128i pairs = _mm_xor_si128(_mm_shuffle_epi8(pixels, shuffle), to_signed);
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(weights, pairs), rounding);
    const __m128i shifted = _mm_srli_epi16(sums, 7);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output), _mm_packus_epi16(shifted, shifted));
  }
}

}  // namespace
#endif

void BilinearPlaneScaler::FilterColumns(const uint8_t* row, uint8_t* output) const {
  size_t done = 0;
#if defined(SORVETIL_BILINEAR_SHUFFLE)
  FilterBlocks(blocks_.data(), blocks_.size(), row, output);
  done = blocks_.size() * kBlockPixels;
#endif
  for (size_t j = done; j < column_index_.size(); ++j) {
    const int left = column_index_[j];
    output[j] = Blend(row[left], row[left + 1], column_fraction_[j]);
  }
}

}  // namespace media
