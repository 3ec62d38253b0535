/*
 * Builds and reads packets laid out at fixed byte offsets. Each builder works out the total size,
 * allocates the whole packet, has WriteHeader fill the first 8 bytes and then writes the body at
 * offsets counted from the packet start. ReadStateAnswer goes the other way and copies fields out
 * only after the length, version, command and size match. No state is kept between calls.
 */
#include "service/media/live/private_road/private_protocol.h"

#include <algorithm>
#include <cstring>

#include "service/media/record/big_endian.h"

namespace media {

namespace {

// Each step shifts the earlier bytes up, so 01 63 gives 0x0163 = 355. More than 8 bytes would push
// the first ones out of the value.
uint64_t ReadBigEndian(const uint8_t* data, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | data[i];
  return value;
}

void WriteHeader(uint8_t* out, uint16_t command, uint32_t size) {
  out[0] = kProtoMarker;
  out[1] = kProtoVersion;
  WriteBigEndian(out + 2, command, 2);
  WriteBigEndian(out + 4, size, 4);
}

}  // namespace

ProtoHeader ReadProtoHeader(const uint8_t* data) {
  ProtoHeader header;
  header.marker = data[0];
  header.version = data[1];
  header.command = static_cast<uint16_t>(ReadBigEndian(data + 2, 2));
  header.size = static_cast<uint32_t>(ReadBigEndian(data + 4, 4));
  return header;
}

scoped_refptr<Buffer> BuildStateRequest(const StreamIdBytes& stream_id, uint64_t publish_mode,
                                        const std::string& upload_token) {
  scoped_refptr<Buffer> packet = Buffer::Create(kStateRequestSize);
  uint8_t* out = packet->data();
  // These zeros remain as the padding of a short token and as the last byte, 68, which nothing
  // below writes.
  std::memset(out, 0, kStateRequestSize);
  WriteHeader(out, kCommandStateRequest, kStateRequestSize);
  WriteBigEndian(out + 8, 2, 4);
  std::memcpy(out + 12, stream_id.data(), stream_id.size());
  WriteBigEndian(out + 28, publish_mode, 8);
  // The field ends at 36 + 32 = 68, so even a token cut to 32 bytes leaves the closing zero byte
  // alone.
  std::memcpy(out + 36, upload_token.data(),
              std::min(upload_token.size(), kUploadTokenFieldSize));
  return packet;
}

scoped_refptr<Buffer> BuildFlvData(const StreamIdBytes& stream_id, const uint8_t* flv,
                                   uint32_t size) {
  // Tested before adding: a size of 4294967267 plus 29 would wrap to 0, and the copy below would
  // overrun the buffer.
  if (size > UINT32_MAX - kFlvDataFixedSize) return nullptr;
  const uint32_t total = kFlvDataFixedSize + size;
  scoped_refptr<Buffer> packet = Buffer::Create(total);
  uint8_t* out = packet->data();
  WriteHeader(out, kCommandFlvData, total);
  std::memcpy(out + 8, stream_id.data(), stream_id.size());
  WriteBigEndian(out + 24, size, 4);
  out[28] = 0;
  if (size) std::memcpy(out + kFlvDataFixedSize, flv, size);
  return packet;
}

std::optional<StateAnswer> ReadStateAnswer(const Buffer& packet) {
  // The length comes first because the header and the fields up to byte 25 are read without
  // further bounds checks.
  if (packet.size() != kStateAnswerSize) return std::nullopt;
  const ProtoHeader header = ReadProtoHeader(packet.data());
  if (header.version != kProtoVersion || header.command != kCommandStateAnswer ||
      header.size != kStateAnswerSize) {
    return std::nullopt;
  }
  StateAnswer answer;
  std::memcpy(answer.stream_id.data(), packet.data() + 8, answer.stream_id.size());
  answer.state = static_cast<uint16_t>(ReadBigEndian(packet.data() + 24, 2));
  return answer;
}

std::string StreamIdReportText(const StreamIdBytes& stream_id) {
  // Without a zero byte the search yields end(), and all 16 bytes become the text.
  const auto end = std::find(stream_id.begin(), stream_id.end(), 0);
  return std::string(stream_id.begin(), end);
}

}  // namespace media
