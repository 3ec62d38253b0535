/*
 * Builds packets byte by byte and checks the parsed fields, the stamp rules and the length checks.
 * EngineVideoPacket supplies a valid 31-byte packet: 12 of header, 16 of extension and 3 of
 * payload. The refusal cases each spoil a copy of it.
 */
#include "platform/cindral/rtp_packet_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cindral {
namespace {

using Bytes = std::vector<uint8_t>;

// An engine video packet: RTP header, the 16-byte extension (3 data words), a 3-byte payload.
Bytes EngineVideoPacket(uint16_t sequence, uint16_t stamp_high, uint16_t stamp_low) {
  // 0x90 is version 2 with the extension bit, and 0xE0 is the marker plus payload type 96. The RTP
  // fields are big-endian, the two stamp words little-endian.
  Bytes packet = {0x90, 0xE0, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                  0, 0, 0x0B, 0xB8, 0x12, 0x34, 0x56, 0x78,
                  0x00, 0x00, 0x00, 0x03,
                  31, 0, 0x03, 0x00, 0x40, 0x01, 0x20, 0x01,
                  static_cast<uint8_t>(stamp_high), static_cast<uint8_t>(stamp_high >> 8),
                  static_cast<uint8_t>(stamp_low), static_cast<uint8_t>(stamp_low >> 8),
                  0x65, 0xAA, 0xBB};
  return packet;
}

TEST(RtpPacketParserTest, FindsThePayloadBehindTheEnginesExtensions) {
  // Sequence 400 is a multiple of 200, so the stamp is expected to be read.
  const Bytes video = EngineVideoPacket(400, 1234, 5678);
  RtpPacketView view;
  ASSERT_TRUE(ParseRtpPacket(video.data(), video.size(), &view));
  EXPECT_TRUE(view.marker);
  EXPECT_EQ(view.payload_type, 96);
  EXPECT_EQ(view.sequence_number, 400);
  EXPECT_EQ(view.timestamp, 3000u);
  EXPECT_EQ(view.ssrc, 0x12345678u);
  EXPECT_EQ(view.extension_size, 12u);
  ASSERT_EQ(view.payload_size, 3u);
  EXPECT_EQ(view.payload[0], 0x65);
  EXPECT_EQ(ReadWallClockStamp(view), 12345678);

  // The engine's AAC packet: 24 bytes of header and extension, then the raw frame.
  const Bytes audio = {0x90, 0x61, 0, 7, 0, 0, 8, 0, 0, 0, 0, 9, 0, 0, 0, 2,
                       0,    0,    0, 0, 0, 0, 0, 0x61, 0x21, 0x1A};
  ASSERT_TRUE(ParseRtpPacket(audio.data(), audio.size(), &view));
  EXPECT_EQ(view.payload_type, 97);
  ASSERT_EQ(view.payload_size, 2u);
  EXPECT_EQ(view.payload[0], 0x21);
  // Sequence 7 is no multiple of 200, and the extension has 8 data bytes where a stamp needs 12.
  EXPECT_FALSE(ReadWallClockStamp(view));
}

TEST(RtpPacketParserTest, StampsAreReadOnlyWhereTheSenderWritesThem) {
  RtpPacketView view;
  // The rows cover the smallest and largest stamps, a sequence number off the step, the all-zero
  // words of an unstamped packet, and a word just past 9999.
  const struct {
    uint16_t sequence;
    uint16_t high;
    uint16_t low;
    bool stamped;
  } cases[] = {
      {200, 0, 1, true}, {0, 9999, 9999, true}, {201, 1234, 5678, false},
      {200, 0, 0, false}, {200, 10000, 0, false},
  };
  for (const auto& c : cases) {
    const Bytes packet = EngineVideoPacket(c.sequence, c.high, c.low);
    // Parsing must succeed in every row, as a missing stamp does not make a packet invalid.
    ASSERT_TRUE(ParseRtpPacket(packet.data(), packet.size(), &view));
    EXPECT_EQ(ReadWallClockStamp(view).has_value(), c.stamped) << c.sequence << " " << c.high;
  }
}

TEST(RtpPacketParserTest, RefusesEveryLengthThatReachesPastTheEnd) {
  const Bytes good = EngineVideoPacket(1, 0, 0);
  // Where byte 0 is set to 0x90 it keeps its value, so only the cut can cause the refusal. In the
  // other rows the changed byte does: 0x81 asks for one CSRC, ending at byte 16 of 12, and 9
  // extension words need 36 bytes where 15 remain.
  const struct {
    const char* name;
    size_t keep;  // bytes of the packet kept
    size_t at;    // byte changed
    uint8_t value;
  } cases[] = {
      {"shorter than the fixed header", 11, 0, 0x90},
      {"version 1", good.size(), 0, 0x50},
      {"CSRC list past the end", 12, 0, 0x81},
      {"extension head cut", 14, 0, 0x90},
      {"extension words past the end", 20, 0, 0x90},
      {"extension length too large", good.size(), 15, 0x09},
      {"padding larger than the payload", good.size(), 0, 0xB0},
  };
  for (const auto& c : cases) {
    Bytes packet(good.begin(), good.begin() + static_cast<long>(c.keep));
    packet[c.at] = c.value;
    // 0xB0 adds the padding bit, and the last byte must then hold the count: 4 is one more than
    // the 3-byte payload.
    if (std::string(c.name) == "padding larger than the payload")
      packet.back() = 4;
    RtpPacketView view;
    EXPECT_FALSE(ParseRtpPacket(packet.data(), packet.size(), &view)) << c.name;
  }
  // Padding that fits is taken off the payload.
  Bytes padded = good;
  padded[0] = 0xB0;
  // A count of 2 includes this byte itself, leaving 3 - 2 = 1 byte of payload.
  padded.back() = 2;
  RtpPacketView view;
  ASSERT_TRUE(ParseRtpPacket(padded.data(), padded.size(), &view));
  EXPECT_EQ(view.payload_size, 1u);
  EXPECT_FALSE(ParseRtpPacket(nullptr, 20, &view));
}

}  // namespace
}  // namespace cindral
