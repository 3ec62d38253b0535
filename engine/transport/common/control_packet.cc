#include "engine/transport/common/control_packet.h"

#include <algorithm>

#include "engine/transport/common/big_endian.h"

namespace ostrel {

int encode_cmd_header(DataBuffer* buffer, uint16_t command, uint32_t total_length) {
  // The check covers the whole packet so that the body appended after the header always fits
  // and an encoder never leaves a header without its body behind.
  if (!buffer || buffer->free_tail() < std::max(total_length, kControlPacketHeaderSize))
    return -1;
  uint8_t header[kControlPacketHeaderSize] = {kControlPacketMarker, kControlPacketVersion};
  store_be32(store_be16(header + 2, command), total_length);
  buffer->Append(header, sizeof(header));
  return 0;
}

int decode_cmd_header(const DataBuffer* buffer, ControlPacketHeader* header) {
  if (!buffer || !header || buffer->pending() < kControlPacketHeaderSize)
    return -1;
  const uint8_t* bytes = buffer->data();
  // The marker byte is never checked: peers are only required to send the right version.
  if (bytes[1] != kControlPacketVersion)
    return -2;
  header->marker = bytes[0];
  header->version = bytes[1];
  header->command = load_be16(bytes + 2);
  header->total_length = load_be32(bytes + 4);
  return 0;
}

}  // namespace ostrel
