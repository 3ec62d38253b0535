// Any bytes as a camera's MJPEG picture: the decoder refuses or decodes them without reading
// or writing out of bounds. The first byte picks the size the decoder expects.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dshow/mjpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kSizes[][2] = {{16, 16}, {17, 9}, {64, 48}, {1, 1}, {33, 35}, {320, 240}};
  const auto& picture = kSizes[data[0] % (sizeof(kSizes) / sizeof(kSizes[0]))];
  dshow::MjpegDecoder decoder(picture[0], picture[1]);
  std::vector<uint8_t> out(decoder.OutputBytes());
  decoder.Decode(data + 1, size - 1, out.data(), out.size());
  return 0;
}
