/*
 * Checks that the parser turns hand-written compounds into the right sequence of items, reads
 * their fields exactly and stops for good on bad input. The hex text becomes a byte vector that
 * outlives the parser, which reads the bytes in place. The first test compares only item types,
 * gathered by a shared helper; the others step the parser by hand, since an item's fields have to
 * be read before the next Iterate.
 */
#include "engine/transport/avformat/rtcp_parser.h"

#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_test_bytes.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

using T = RtcpItemType;

// Collects the types up to kNone, which is left out, so an expected list names real items only.
std::vector<RtcpItemType> ItemTypes(const std::vector<uint8_t>& bytes) {
  RtcpParser parser(bytes.data(), bytes.size());
  std::vector<RtcpItemType> types;
  for (RtcpItemType type = parser.Iterate(); type != T::kNone; type = parser.Iterate()) {
    types.push_back(type);
    if (types.size() > 1000) break;  // a parser that never ends fails below, not hangs
  }
  return types;
}

TEST(RtcpParserTest, WalksEveryKnownPacketItemByItem) {
  const std::vector<uint8_t> compound = HexBytes(
      // SR with one report block
      "81 c8 000c 11111111 e1a2b3c4 80000000 00012345 00000007 00001c00"
      "22222222 40 000005 0001ffff 00000010 12345678 00001000"
      // SDES with two CNAME chunks
      "82 ca 0006 11111111 01 02 6162 00000000 22222222 01 05 6162636465 00"
      // BYE
      "81 cb 0001 11111111"
      // generic NACK with two items
      "81 cd 0004 33333333 00000000 0064 0011 0075 0001"
      // APP, subtype 2, name "TEST", 4 data bytes
      "82 cc 0003 44444444 54455354 01020304"
      // REMB with one SSRC
      "8f ce 0005 55555555 00000000 52454d42 01 08 03e8 66666666");
  // Six packets give 14 items: a packet's own item comes first and its parts follow. The REMB
  // packet alone gives three, for the feedback header, the tag and the bitrate with its SSRCs.
  EXPECT_EQ(ItemTypes(compound),
            (std::vector<RtcpItemType>{T::kSenderReport, T::kReportBlock, T::kSdes,
                                       T::kSdesChunk, T::kSdesChunk, T::kBye, T::kNack,
                                       T::kNackItem, T::kNackItem, T::kApp, T::kAppData,
                                       T::kPsfbApp, T::kRembTag, T::kRembItem}));
}

TEST(RtcpParserTest, ItemFieldsAreReadAsWritten) {
  const std::vector<uint8_t> compound = HexBytes(
      "81 c8 000c 11111111 e1a2b3c4 80000000 00012345 00000007 00001c00"
      "22222222 40 ffffff 0001ffff 00000010 12345678 00001000"
      "8f ce 0006 55555555 77777777 52454d42 02 0b ffff 66666666 88888888");
  RtcpParser parser(compound.data(), compound.size());
  ASSERT_EQ(parser.Iterate(), T::kSenderReport);
  // This refers into the parser's one item record, so the sender fields are checked before Iterate
  // moves on to the block.
  const RtcpParsedItem::Report& sr = parser.item().report;
  EXPECT_EQ(sr.sender_ssrc, 0x11111111u);
  EXPECT_EQ(sr.report_block_count, 1);
  EXPECT_EQ(sr.ntp_seconds, 0xE1A2B3C4u);
  EXPECT_EQ(sr.ntp_fraction, 0x80000000u);
  EXPECT_EQ(sr.rtp_timestamp, 0x12345u);
  EXPECT_EQ(sr.sender_packet_count, 7u);
  EXPECT_EQ(sr.sender_octet_count, 0x1C00u);
  ASSERT_EQ(parser.Iterate(), T::kReportBlock);
  const RtcpParsedItem::ReportBlock& block = parser.item().report_block;
  EXPECT_EQ(block.source_ssrc, 0x22222222u);
  EXPECT_EQ(block.fraction_lost, 0x40);
  EXPECT_EQ(block.cumulative_lost, 0xFFFFFFu);  // 24 bits, not sign-extended
  EXPECT_EQ(block.extended_highest_sequence, 0x1FFFFu);
  EXPECT_EQ(block.jitter, 0x10u);
  EXPECT_EQ(block.last_sr, 0x12345678u);
  EXPECT_EQ(block.delay_since_last_sr, 0x1000u);
  ASSERT_EQ(parser.Iterate(), T::kPsfbApp);
  EXPECT_EQ(parser.item().feedback.sender_ssrc, 0x55555555u);
  EXPECT_EQ(parser.item().feedback.media_ssrc, 0x77777777u);
  ASSERT_EQ(parser.Iterate(), T::kRembTag);
  ASSERT_EQ(parser.Iterate(), T::kRembItem);
  const RtcpParsedItem::RembItem& remb = parser.item().remb_item;
  // The bytes 0b ffff hold a 6-bit exponent and an 18-bit mantissa: 0x0b is 000010 11 in binary,
  // so the bitrate is 0x3FFFF * 4 = 1048572.
  EXPECT_EQ(remb.bitrate, 0x3FFFFu << 2);  // exponent 2, mantissa 0x3FFFF
  ASSERT_EQ(remb.ssrc_count, 2);
  EXPECT_EQ(remb.ssrcs[0], 0x66666666u);
  EXPECT_EQ(remb.ssrcs[1], 0x88888888u);
  EXPECT_EQ(parser.Iterate(), T::kNone);
}

TEST(RtcpParserTest, EndedWalkStaysEnded) {
  // An SR too short for its sender info ends the walk; the BYE behind it is never reached,
  // however often the caller asks.
  const std::vector<uint8_t> compound = HexBytes("80 c8 0001 11111111 81 cb 0001 22222222");
  RtcpParser parser(compound.data(), compound.size());
  // The first header is well formed and its 8 bytes are present, so the compound starts out valid;
  // it is the failed walk that clears the flag.
  EXPECT_TRUE(parser.is_valid());
  EXPECT_EQ(parser.Iterate(), T::kNone);
  EXPECT_EQ(parser.Iterate(), T::kNone);
  EXPECT_FALSE(parser.is_valid());
}

TEST(RtcpParserTest, InvalidStartYieldsNothing) {
  struct Case {
    const char* name;
    std::string hex;
  };
  // The version is the top two bits of the first byte: 0x40 gives 1 and 0xc0 gives 3, while the
  // accepted 0x80 gives 2.
  const Case cases[] = {
      {"empty", ""},
      {"three bytes", "81 cb 00"},
      {"version 1", "40 c9 0001 11111111"},
      {"version 3", "c0 c9 0001 11111111"},
      // (16383 + 1) * 4 is 65536, which is 0 in the 16 bits the length is computed in.
      {"length that wraps to zero", "80 c9 3fff 11111111"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const std::vector<uint8_t> bytes = HexBytes(test_case.hex);
    RtcpParser parser(bytes.data(), bytes.size());
    EXPECT_FALSE(parser.is_valid());
    EXPECT_EQ(parser.Iterate(), T::kNone);
  }
  // The length of 100 makes the null pointer the only reason to refuse this input.
  RtcpParser null_parser(nullptr, 100);
  EXPECT_FALSE(null_parser.is_valid());
  EXPECT_EQ(null_parser.Iterate(), T::kNone);
}

}  // namespace
}  // namespace avformat
