#include "platform/winstub/stretch_pixels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace winstub {

namespace {

// Weights are fixed point with this many fraction bits; the weights of one destination pixel
// on one axis sum to exactly kWeightOne, so a flat area stays exactly its colour.
constexpr int kWeightBits = 14;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
constexpr uint64_t kHalf = uint64_t{1} << (2 * kWeightBits - 1);

// For the visible destination pixels of one axis: the source pixels each is made of.
struct AxisTaps {
  // Source index of the first tap, per destination pixel.
  std::vector<int64_t> first;
  // Where its weights start in `weights`; one more entry ends the last.
  std::vector<uint32_t> begin;
  std::vector<uint16_t> weights;

  size_t size() const { return first.size(); }
  int64_t end(size_t i) const { return first[i] + (begin[i + 1] - begin[i]); }
};

// Destination pixels [visible_begin, visible_end) of an axis `dest_length` long, drawn from
// source pixels [source_start, source_start + source_length). Measured in D-ths of a source
// pixel, source pixel k spans [k*D, (k+1)*D) and destination pixel j spans [j*S, (j+1)*S):
// integers throughout, so no boundary is rounded. Every product stays below 2^63 for extents
// of 32 bits.
AxisTaps BuildTaps(int64_t source_start,
                   int64_t source_length,
                   int64_t dest_length,
                   int64_t visible_begin,
                   int64_t visible_end,
                   StretchFilter filter) {
  const int64_t s = source_length;
  const int64_t d = dest_length;
  AxisTaps taps;
  taps.first.reserve(static_cast<size_t>(visible_end - visible_begin));
  taps.begin.reserve(static_cast<size_t>(visible_end - visible_begin) + 1);
  for (int64_t j = visible_begin; j < visible_end; ++j) {
    taps.begin.push_back(static_cast<uint32_t>(taps.weights.size()));
    if (filter == StretchFilter::kNearest) {
      // The source pixel under the destination pixel's centre, (j + 1/2) * S / D.
      taps.first.push_back(source_start + (2 * j + 1) * s / (2 * d));
      taps.weights.push_back(kWeightOne);
      continue;
    }
    const int64_t low = j * s;
    const int64_t high = low + s;
    const int64_t first = low / d;
    const int64_t last = (high - 1) / d;
    taps.first.push_back(source_start + first);
    size_t largest = taps.weights.size();
    uint32_t sum = 0;
    for (int64_t k = first; k <= last; ++k) {
      const int64_t overlap = std::min((k + 1) * d, high) - std::max(k * d, low);
      const uint32_t weight = static_cast<uint32_t>(overlap * kWeightOne / s);
      taps.weights.push_back(static_cast<uint16_t>(weight));
      if (weight > taps.weights[largest]) largest = taps.weights.size() - 1;
      sum += weight;
    }
    // What the rounding down left goes to the largest share.
    taps.weights[largest] = static_cast<uint16_t>(taps.weights[largest] + (kWeightOne - sum));
  }
  taps.begin.push_back(static_cast<uint32_t>(taps.weights.size()));
  return taps;
}

// blend = weight * row, and blend += weight * row. Written in blocks of a fixed length, so
// the compiler turns each block into vector instructions without a run-time check.
constexpr size_t kBlock = 16;

void SetWeighted(uint32_t* __restrict blend, const uint8_t* __restrict row, size_t n,
                 uint32_t weight) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (size_t l = 0; l < kBlock; ++l) blend[i + l] = weight * row[i + l];
  }
  for (; i < n; ++i) blend[i] = weight * row[i];
}

void AddWeighted(uint32_t* __restrict blend, const uint8_t* __restrict row, size_t n,
                 uint32_t weight) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (size_t l = 0; l < kBlock; ++l) blend[i + l] += weight * row[i + l];
  }
  for (; i < n; ++i) blend[i] += weight * row[i];
}

}  // namespace

void StretchPixels(const PixelRows& source,
                   const PixelBox& source_box,
                   const PixelRows& destination,
                   const PixelBox& destination_box,
                   StretchFilter filter) {
  const int64_t x_begin = std::max<int64_t>(0, -int64_t{destination_box.x});
  const int64_t x_end = std::min<int64_t>(destination_box.width,
                                          int64_t{destination.width} - destination_box.x);
  const int64_t y_begin = std::max<int64_t>(0, -int64_t{destination_box.y});
  const int64_t y_end = std::min<int64_t>(destination_box.height,
                                          int64_t{destination.height} - destination_box.y);
  if (x_begin >= x_end || y_begin >= y_end) return;

  const AxisTaps columns = BuildTaps(source_box.x, source_box.width, destination_box.width,
                                     x_begin, x_end, filter);
  const AxisTaps rows = BuildTaps(source_box.y, source_box.height, destination_box.height,
                                  y_begin, y_end, filter);
  // The source columns any visible pixel reads; both ends only grow along the axis.
  const int64_t span_first = columns.first.front();
  const size_t span = static_cast<size_t>(columns.end(columns.size() - 1) - span_first) * 3;
  std::vector<uint32_t> blend(span);

  for (size_t r = 0; r < rows.size(); ++r) {
    // Vertically: the weighted sum of the source rows this destination row covers.
    for (uint32_t t = rows.begin[r]; t < rows.begin[r + 1]; ++t) {
      const int y = static_cast<int>(rows.first[r] + (t - rows.begin[r]));
      const uint8_t* row = source.row(y) + span_first * 3;
      if (t == rows.begin[r]) {
        SetWeighted(blend.data(), row, span, rows.weights[t]);
      } else {
        AddWeighted(blend.data(), row, span, rows.weights[t]);
      }
    }
    // Horizontally: each visible pixel from the columns it covers.
    uint8_t* out = destination.row(static_cast<int>(destination_box.y + y_begin + r)) +
                   (destination_box.x + x_begin) * 3;
    for (size_t c = 0; c < columns.size(); ++c) {
      const uint32_t* in = blend.data() + (columns.first[c] - span_first) * 3;
      uint64_t blue = 0, green = 0, red = 0;
      for (uint32_t t = columns.begin[c]; t < columns.begin[c + 1]; ++t, in += 3) {
        const uint64_t weight = columns.weights[t];
        blue += weight * in[0];
        green += weight * in[1];
        red += weight * in[2];
      }
      out[0] = static_cast<uint8_t>((blue + kHalf) >> (2 * kWeightBits));
      out[1] = static_cast<uint8_t>((green + kHalf) >> (2 * kWeightBits));
      out[2] = static_cast<uint8_t>((red + kHalf) >> (2 * kWeightBits));
      out += 3;
    }
  }
}

}  // namespace winstub
