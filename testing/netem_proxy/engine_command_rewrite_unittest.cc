/*
 * Checks the command rewrite in both directions and the packet description that the drop log
 * prints. Both work on packets from RtpPacket, some of them damaged or shortened to reach the
 * refusal paths.
 */
#include "testing/netem_proxy/engine_command_rewrite.h"

#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/packet_description.h"

namespace sorvetil::netem {
namespace {

using Bytes = std::vector<uint8_t>;

// The packet is 40 bytes, as its length field says: 8 of header, 16 of stream id and 16 of RTP.
// The RTP part has its 12-byte fixed header, with the sequence number in bytes 2 and 3, and 4
// bytes of payload.
Bytes RtpPacket(uint16_t command, uint16_t sequence) {
  Bytes packet = {0xFF, 0x01, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command),
                  0, 0, 0, 40};
  for (uint8_t i = 0; i < 16; ++i) packet.push_back(i);  // stream id
  Bytes rtp = {0x80, 96, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
               1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB, 0xCC, 0xDD};
  packet.insert(packet.end(), rtp.begin(), rtp.end());
  return packet;
}

TEST(EngineCommandRewriteTest, TurnsPublishCommandsIntoPlayCommandsAndBack) {
  struct Case {
    Direction direction;
    uint16_t command;
    uint16_t expected;
  };
  // The mapping is not symmetric: in reverse only 603 changes, and 602 stays. Commands that
  // already have their rewritten value stay too, so a second pass in the same direction changes
  // nothing.
  const Case cases[] = {
      {Direction::kForward, 502, 602}, {Direction::kForward, 503, 603},
      {Direction::kForward, 500, 500}, {Direction::kForward, 600, 600},
      {Direction::kForward, 602, 602}, {Direction::kForward, 603, 603},
      {Direction::kReverse, 603, 503}, {Direction::kReverse, 602, 602},
      {Direction::kReverse, 503, 503}, {Direction::kReverse, 501, 501},
      {Direction::kReverse, 502, 502},
  };
  for (const Case& c : cases) {
    Bytes packet = RtpPacket(c.command, 0x1234);
    Bytes original = packet;
    bool changed = rewrite_engine_command(c.direction, packet.data(), packet.size());
    SCOPED_TRACE(testing::Message() << DirectionName(c.direction) << " " << c.command);
    EXPECT_EQ(changed, c.expected != c.command);
    EXPECT_EQ(packet[2] << 8 | packet[3], c.expected);
    // Only the command field changes: marker, version, length, stream id and payload stay.
    original[2] = packet[2];
    original[3] = packet[3];
    EXPECT_EQ(packet, original);
  }
}

TEST(EngineCommandRewriteTest, LeavesBytesThatAreNoControlPacketAlone) {
  Bytes wrong_version = RtpPacket(502, 1);
  wrong_version[1] = 2;
  // Seven bytes are one short of a header, although the command bytes already spell 502.
  Bytes short_packet = {0xFF, 0x01, 0x01, 0xF6, 0, 0, 0};
  for (Bytes packet : {wrong_version, short_packet}) {
    Bytes original = packet;
    EXPECT_FALSE(rewrite_engine_command(Direction::kForward, packet.data(), packet.size()));
    EXPECT_EQ(packet, original);
  }
}

TEST(PacketDescriptionTest, NamesCommandLengthAndRtpSequence) {
  struct Case {
    Bytes packet;
    bool is_control_packet;
    uint16_t command;
    uint32_t length;
    bool has_sequence;
    uint16_t sequence;
  };
  Bytes truncated_rtp = RtpPacket(602, 7);
  // Thirty bytes leave only 6 of the RTP header. The sequence bytes at offsets 26 and 27 are still
  // there, yet no sequence may be reported from an incomplete header.
  truncated_rtp.resize(30);
  // This is bare RTP: its second byte is 96 and not the control version 1, so the length is the
  // datagram size, 12.
  Bytes not_control = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {RtpPacket(502, 0xBEEF), true, 502, 40, true, 0xBEEF},
      {RtpPacket(602, 65535), true, 602, 40, true, 65535},
      {RtpPacket(503, 9), true, 503, 40, false, 0},
      // The header's length is told, even when fewer bytes came.
      {truncated_rtp, true, 602, 40, false, 0},
      {not_control, false, 0, 12, false, 0},
  };
  for (const Case& c : cases) {
    PacketDescription description = describe_packet(c.packet.data(), c.packet.size());
    EXPECT_EQ(description.is_control_packet, c.is_control_packet);
    EXPECT_EQ(description.command, c.command);
    EXPECT_EQ(description.length, c.length);
    EXPECT_EQ(description.has_rtp_sequence, c.has_sequence);
    EXPECT_EQ(description.rtp_sequence, c.sequence);
  }
}

}  // namespace
}  // namespace sorvetil::netem
