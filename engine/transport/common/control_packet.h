// The engine control protocol: every packet between the engine and a media server travels
// inside a control packet, an 8-byte header (marker 0xFF, version 1, command, total length, all
// big-endian) followed by the command's body. On UDP one datagram carries one control packet;
// on TCP the length field cuts the byte stream into packets.
#ifndef ENGINE_TRANSPORT_COMMON_CONTROL_PACKET_H_
#define ENGINE_TRANSPORT_COMMON_CONTROL_PACKET_H_

#include <cstdint>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {

constexpr uint32_t kControlPacketHeaderSize = 8;
constexpr uint8_t kControlPacketMarker = 0xFF;
constexpr uint8_t kControlPacketVersion = 0x01;

enum ControlCommand : uint16_t {
  CMD_RTP_U2R_REQ_STATE = 500,
  CMD_RTP_U2R_RSP_STATE = 501,
  CMD_RTP_U2R_RTP = 502,
  CMD_RTP_U2R_RTCP = 503,
  CMD_RTP_D2P_REQ_STATE = 600,
  CMD_RTP_D2P_RSP_STATE = 601,
  CMD_RTP_D2P_RTP = 602,
  CMD_RTP_D2P_RTCP = 603,
};

// A decoded header, integers in host order.
struct ControlPacketHeader {
  uint8_t marker;
  uint8_t version;
  uint16_t command;
  uint32_t total_length;
};

// Appends a header. -1 (nothing written) when the buffer's free tail cannot hold the whole
// packet of `total_length` bytes.
int encode_cmd_header(DataBuffer* buffer, uint16_t command, uint32_t total_length);
// Reads the header at the read offset without consuming it: 0, -1 when fewer than 8 bytes are
// pending, -2 when the version byte is not 1.
int decode_cmd_header(const DataBuffer* buffer, ControlPacketHeader* header);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_CONTROL_PACKET_H_
