/*
 * Decodes big-endian header fields from raw bytes, testing the size before each group of reads so
 * that short packets yield a partial description.
 */
#include "testing/netem_proxy/packet_description.h"

#include "engine/transport/common/control_packet.h"

namespace sorvetil::netem {

namespace {

constexpr size_t kStreamIdSize = 16;
constexpr size_t kRtpHeaderSize = 12;
// The sequence number sits 2 bytes into the RTP header: 8 + 16 + 2 = 26.
constexpr size_t kRtpSequenceOffset = ostrel::kControlPacketHeaderSize + kStreamIdSize + 2;

uint16_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t LoadBigEndian32(const uint8_t* p) {
  // Each byte is widened first, because a promoted int would overflow for a top byte of 128 or
  // more.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

PacketDescription describe_packet(const uint8_t* bytes, size_t size) {
  PacketDescription description;
  description.length = static_cast<uint32_t>(size);
  if (size < ostrel::kControlPacketHeaderSize || bytes[1] != ostrel::kControlPacketVersion)
    return description;
  description.is_control_packet = true;
  description.command = LoadBigEndian16(bytes + 2);
  description.length = LoadBigEndian32(bytes + 4);
  bool carries_rtp = description.command == ostrel::CMD_RTP_U2R_RTP ||
                     description.command == ostrel::CMD_RTP_D2P_RTP;
  // This takes 8 + 16 + 12 = 36 bytes; a shorter packet keeps its command and length.
  if (carries_rtp &&
      size >= ostrel::kControlPacketHeaderSize + kStreamIdSize + kRtpHeaderSize) {
    description.has_rtp_sequence = true;
    description.rtp_sequence = LoadBigEndian16(bytes + kRtpSequenceOffset);
  }
  return description;
}

}  // namespace sorvetil::netem
