// What the drop log says about a packet: the control-packet command and total length from its
// header, and for RTP inside commands 502 and 602 the RTP sequence number. Bytes that are not
// a control packet (a plain UDP relay carries anything) are described by their size alone.
#ifndef TESTING_NETEM_PROXY_PACKET_DESCRIPTION_H_
#define TESTING_NETEM_PROXY_PACKET_DESCRIPTION_H_

#include <cstddef>
#include <cstdint>

namespace sorvetil::netem {

struct PacketDescription {
  bool is_control_packet = false;
  uint16_t command = 0;
  // The header's total length; the byte count when there is no header.
  uint32_t length = 0;
  bool has_rtp_sequence = false;
  uint16_t rtp_sequence = 0;
};

// Bytes start a control packet when there are 8 of them and the version byte is 1 (the engine
// checks nothing else). The RTP sequence number is read only when a whole 12-byte RTP header
// follows the 16-byte stream id.
PacketDescription describe_packet(const uint8_t* bytes, size_t size);

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_PACKET_DESCRIPTION_H_
