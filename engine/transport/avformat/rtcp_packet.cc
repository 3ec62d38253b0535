/*
 * Supplies what the packet builders share: chaining, the room check and the common header. A
 * builder calls HasRoom before it writes anything, which is what keeps a packet that does not fit
 * from leaving partial bytes.
 */
#include "engine/transport/avformat/rtcp_packet.h"

#include <cstdio>

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

// The length field counts 32-bit words minus one in 16 bits.
constexpr size_t kLargestPacket = 65536 * 4;

}  // namespace

RtcpPacket::~RtcpPacket() = default;

void RtcpPacket::Append(RtcpPacket* packet) {
  appended_.push_back(packet);
}

void RtcpPacket::BuildCompound(uint8_t* buffer, size_t* length, size_t max_length) const {
  Build(buffer, length, max_length);
  // The recursion ends only if no chain of appended packets leads back to an earlier one.
  for (const RtcpPacket* packet : appended_)
    packet->BuildCompound(buffer, length, max_length);
}

bool RtcpPacket::HasRoom(size_t length, size_t block_length, size_t max_length) {
  // The second test must precede the subtraction, which would wrap for a length past the maximum.
  if (block_length > kLargestPacket || length > max_length || block_length > max_length - length) {
    std::fputs("Max packet size reached.", stdout);
    return false;
  }
  return true;
}

void RtcpPacket::WriteHeader(uint8_t count_or_format,
                             uint8_t packet_type,
                             size_t block_length,
                             uint8_t* out) {
  out[0] = static_cast<uint8_t>(0x80 | (count_or_format & 0x1F));
  out[1] = packet_type;
  rtcp_write_u16(out + 2, static_cast<uint16_t>(block_length / 4 - 1));
}

}  // namespace avformat
