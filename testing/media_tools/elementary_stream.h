// Cutting the elementary streams ffmpeg writes (Annex B H.264, ADTS AAC) into the frames an
// encoder hands over. Header-only for the same reason as outside_tool.h.
#ifndef TESTING_MEDIA_TOOLS_ELEMENTARY_STREAM_H_
#define TESTING_MEDIA_TOOLS_ELEMENTARY_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvetil::media_tools {

// Access units of an Annex B stream with one slice per picture: every NAL unit up to and
// including the next picture slice, each written with a 4-byte start code and without the
// trailing zero bytes of the stream.
inline std::vector<std::vector<uint8_t>> OneSliceAccessUnits(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;  // first byte of each NAL unit
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<std::vector<uint8_t>> frames(1);
  for (size_t u = 0; u < starts.size(); ++u) {
    size_t end = u + 1 < starts.size() ? starts[u + 1] - 3 : stream.size();
    while (end > starts[u] && stream[end - 1] == 0)
      --end;
    std::vector<uint8_t>& frame = frames.back();
    frame.insert(frame.end(), {0, 0, 0, 1});
    frame.insert(frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(starts[u]),
                 stream.begin() + static_cast<std::ptrdiff_t>(end));
    const int type = stream[starts[u]] & 0x1F;
    if (type == 1 || type == 5)
      frames.emplace_back();
  }
  frames.pop_back();
  return frames;
}

// The raw AAC frames (headers taken off) of an ADTS stream, up to the first broken header.
inline std::vector<std::vector<uint8_t>> AdtsPayloads(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (stream.size() - at >= 7 && stream[at] == 0xFF && (stream[at + 1] & 0xF0) == 0xF0) {
    const size_t header = (stream[at + 1] & 0x01) ? 7 : 9;
    const size_t length = (static_cast<size_t>(stream[at + 3] & 0x03) << 11) |
                          (static_cast<size_t>(stream[at + 4]) << 3) | (stream[at + 5] >> 5);
    if (length < header || length > stream.size() - at)
      break;
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + header),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return frames;
}

}  // namespace sorvetil::media_tools

#endif  // TESTING_MEDIA_TOOLS_ELEMENTARY_STREAM_H_
