/*
 * Builds and takes apart media packets in a DataBuffer. Encoding appends header, stream id and
 * payload; decoding first checks the header without consuming it, then moves the read offset past
 * header and id, leaving the payload pending.
 */
#include "engine/transport/common/stream_packet.h"

#include "engine/transport/common/control_packet.h"

namespace ostrel {
namespace internal {

int encode_stream_packet(uint16_t command, const StreamId* stream_id, const uint8_t* payload,
                         uint16_t length, DataBuffer* buffer) {
  if (!stream_id || !payload || !buffer)
    return -1;
  // Runs before both appends, so a refusal leaves no partial packet. The total needs 32 bits: a
  // 65,535-byte payload gives 65,559.
  if (encode_cmd_header(buffer, command, uint32_t{length} + kStreamPacketPrefixSize) != 0)
    return -1;
  // The header check reserved room for the whole packet in the free tail.
  buffer->Append(stream_id->bytes, StreamId::kSize);
  buffer->Append(payload, length);
  return 0;
}

int check_stream_packet_header(uint16_t command, const DataBuffer* buffer,
                               uint32_t* total_length) {
  ControlPacketHeader header;
  if (decode_cmd_header(buffer, &header) != 0)
    return -1;
  if (header.command != command)
    return -3;
  *total_length = header.total_length;
  return 0;
}

int consume_stream_packet_prefix(StreamId* stream_id, DataBuffer* buffer) {
  // Relies on the caller having checked that a header is pending. With 30 bytes pending, 22 remain
  // here and 6 are left as payload; with 20, 12 remain and the result is -4.
  buffer->Consume(kControlPacketHeaderSize);
  if (buffer->pending() < StreamId::kSize)
    return -4;
  for (size_t i = 0; i < StreamId::kSize; ++i)
    stream_id->bytes[i] = buffer->data()[i];
  buffer->Consume(StreamId::kSize);
  return 0;
}

int decode_stream_rtcp_packet(uint16_t command, StreamId* stream_id, DataBuffer* buffer) {
  if (!stream_id)
    return -1;
  uint32_t total_length = 0;
  int result = check_stream_packet_header(command, buffer, &total_length);
  if (result != 0)
    return result;
  return consume_stream_packet_prefix(stream_id, buffer);
}

}  // namespace internal
}  // namespace ostrel
