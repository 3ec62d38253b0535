// The layout shared by the media commands (502, 503, 602, 603): header, the 16 stream id bytes
// in storage order, then one RTP packet or RTCP compound. Used by the per-direction codecs.
#ifndef ENGINE_TRANSPORT_COMMON_STREAM_PACKET_H_
#define ENGINE_TRANSPORT_COMMON_STREAM_PACKET_H_

#include <cstdint>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {
namespace internal {

// Bytes in front of the payload: header and stream id.
constexpr uint32_t kStreamPacketPrefixSize = 24;

// Appends `command` with total length `length` + 24, the id and the payload. 0, or -1 (nothing
// written) when an argument is missing or the packet does not fit the buffer's free tail.
int encode_stream_packet(uint16_t command, const StreamId* stream_id, const uint8_t* payload,
                         uint16_t length, DataBuffer* buffer);

// Shared checks of every media decoder: -1 when fewer than 8 bytes are pending or the version
// byte is not 1, -3 when the command is not `command`; 0 otherwise. Consumes nothing.
int check_stream_packet_header(uint16_t command, const DataBuffer* buffer,
                               uint32_t* total_length);

// Consumes the header, then the stream id: -4 when fewer than 16 bytes follow the header (the
// header stays consumed), else 0 with the read offset on the payload.
int consume_stream_packet_prefix(StreamId* stream_id, DataBuffer* buffer);

// The RTCP decoders (503, 603): the header checks, then the prefix. The total length is not
// compared with the bytes buffered; the RTCP parser bounds itself by what is pending.
int decode_stream_rtcp_packet(uint16_t command, StreamId* stream_id, DataBuffer* buffer);

}  // namespace internal
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_STREAM_PACKET_H_
