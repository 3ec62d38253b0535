/*
 * Converts between raw AAC frames and ADTS. ReadAdts walks the stream header by header, using each
 * frame length to find the next header, and gives up on the whole stream at the first bad one.
 * WrapInAdts builds a single frame with a 7-byte header that ReadAdts can take apart again, so
 * wrapped frames can simply be joined into a stream.
 */
#include "testing/publish_road/adts_frames.h"

#include <cstddef>
#include <iterator>

namespace sorvetil::publish_road {
namespace {

constexpr size_t kHeaderSize = 7;
constexpr size_t kCrcSize = 2;
// The length field counts the header too, so a payload wrapped here can have at most 8191 - 7 =
// 8184 bytes.
constexpr size_t kMaxFrameLength = (1u << 13) - 1;
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

int SampleRateOfIndex(int sampling_index) {
  if (sampling_index < 0 || sampling_index >= static_cast<int>(std::size(kSampleRates)))
    return 0;
  return kSampleRates[sampling_index];
}

std::optional<AdtsStream> ReadAdts(const Bytes& stream) {
  AdtsStream result;
  size_t offset = 0;
  while (offset < stream.size()) {
    if (stream.size() - offset < kHeaderSize)
      return std::nullopt;
    const uint8_t* h = stream.data() + offset;
    // The mask leaves out the MPEG version bit and the CRC flag, so either value of both is
    // accepted.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)  // syncword, layer 0
      return std::nullopt;
    const bool has_crc = (h[1] & 0x01) == 0;
    const int object_type = (h[2] >> 6) + 1;
    const int sampling_index = (h[2] >> 2) & 0x0F;
    const int channels = ((h[2] & 0x01) << 2) | (h[3] >> 6);
    const size_t frame_length = ((h[3] & 0x03u) << 11) | (static_cast<size_t>(h[4]) << 3) |
                                (h[5] >> 5);
    const int raw_blocks = h[6] & 0x03;
    // CRC bytes are skipped, not checked.
    const size_t header_size = kHeaderSize + (has_crc ? kCrcSize : 0);
    // The lower bound on frame_length also guarantees that offset moves forward, so the loop ends.
    if (raw_blocks != 0 || frame_length < header_size || frame_length > stream.size() - offset)
      return std::nullopt;
    // The first frame sets the format that later ones must match.
    if (result.frames.empty()) {
      result.audio_object_type = object_type;
      result.sampling_index = sampling_index;
      result.channels = channels;
    } else if (object_type != result.audio_object_type ||
               sampling_index != result.sampling_index || channels != result.channels) {
      return std::nullopt;
    }
    result.frames.emplace_back(h + header_size, h + frame_length);
    offset += frame_length;
  }
  return result;
}

Bytes WrapInAdts(const Bytes& payload, int audio_object_type, int sampling_index, int channels) {
  const size_t length = kHeaderSize + payload.size();
  if (length > kMaxFrameLength || audio_object_type < 1 || audio_object_type > 4 ||
      sampling_index < 0 || sampling_index > 15 || channels < 0 || channels > 7) {
    return Bytes();
  }
  const unsigned fullness = 0x7FF;  // variable bit rate
  // A 371-byte payload gives length 378, split over three bytes: 378 >> 11 = 0, 378 >> 3 = 0x2F,
  // and the low bits 2 << 5 = 0x40, joined with the top fullness bits to 0x5F.
  Bytes frame = {
      0xFF,
      0xF1,  // MPEG-4, layer 0, no CRC
      static_cast<uint8_t>(((audio_object_type - 1) << 6) | (sampling_index << 2) |
                           (channels >> 2)),
      static_cast<uint8_t>(((channels & 0x03) << 6) | (length >> 11)),
      static_cast<uint8_t>(length >> 3),
      static_cast<uint8_t>(((length & 0x07) << 5) | (fullness >> 6)),
      static_cast<uint8_t>((fullness & 0x3F) << 2),  // one raw data block
  };
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace sorvetil::publish_road
