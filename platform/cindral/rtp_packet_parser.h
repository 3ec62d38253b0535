// Reads the fixed RTP header of a received packet and finds its payload behind the CSRC list,
// the header extension and the padding. The engine's packets carry a header extension of its
// own (16 bytes for video, 12 for audio); the video one may hold the sender's wall-clock stamp,
// from which the player measures its play delay.
#ifndef PLATFORM_CINDRAL_RTP_PACKET_PARSER_H_
#define PLATFORM_CINDRAL_RTP_PACKET_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace cindral {

struct RtpPacketView {
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  // The header extension's data words (after its 4-byte head); none when absent.
  const uint8_t* extension = nullptr;
  size_t extension_size = 0;
  uint16_t extension_profile = 0;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
};

// False when the packet is not RTP version 2 or any length inside it reaches past its end.
// The view points into `data`.
bool ParseRtpPacket(const uint8_t* data, size_t size, RtpPacketView* view);

// The sender's wall-clock stamp, milliseconds since 1970 modulo 100,000,000, when the packet
// carries one: the engine writes it into the video extension of packets whose sequence number
// is a multiple of 200 as two little-endian words, (T / 10000) mod 10000 and T mod 10000.
std::optional<int> ReadWallClockStamp(const RtpPacketView& view);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_RTP_PACKET_PARSER_H_
