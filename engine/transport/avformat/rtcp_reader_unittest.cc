/*
 * Runs whole compounds through RtcpReader::Parse and compares the record it fills. Most of the
 * coverage is one table: each row gives a compound as hex text with the flags, sender, report
 * blocks and CNAME it must leave, plus an optional check of further fields. Small helpers join
 * packets, build a NACK too big to write by hand and print a report block as one line. Two
 * separate tests cover null or short input and a record that is used for two calls.
 */
#include "engine/transport/avformat/rtcp_reader.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_test_bytes.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

// Short names for the flag bits, which the table combines with | when a compound holds several
// kinds of packet.
constexpr uint32_t kSr = kRtcpFlagSr;
constexpr uint32_t kRr = kRtcpFlagRr;
constexpr uint32_t kSdes = kRtcpFlagSdes;
constexpr uint32_t kBye = kRtcpFlagBye;
constexpr uint32_t kNack = kRtcpFlagNack;
constexpr uint32_t kApp = kRtcpFlagApp;
constexpr uint32_t kRemb = kRtcpFlagRemb;

// Packets the cases are made of.
const char kSrOneBlock[] =
    "81 c8 000c 11111111 e1a2b3c4 80000000 00012345 00000007 00001c00"
    "22222222 40 000005 0001ffff 00000010 12345678 00001000";
const char kRrNoBlocks[] = "80 c9 0001 33333333";
const char kBye44[] = "81 cb 0001 44444444";
// The length field 4 means (4 + 1) * 4 = 20 bytes, filled exactly by header 4, SSRC 4, item type
// and length 2, text 9 and the closing zero 1.
const char kSdesHostTest[] = "81 ca 0004 11111111 01 09 686f73742e74657374 00";  // "host.test"

// The space after each part only separates the packets, like the spaces inside the literals.
std::string Join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) text += part + " ";
  return text;
}

// A NACK whose `items` items each ask for 17 numbers, from 0 on.
std::string NackOfFullItems(size_t items) {
  char header[32];
  // The length field counts 32-bit words less one. Header, sender SSRC and media SSRC make three
  // words and each item one more, hence items + 2: 1200 items give 0x04b2, or 4812 bytes.
  std::snprintf(header, sizeof(header), "81 cd %04zx 55555555 00000000 ", items + 2);
  std::string hex = header;
  for (size_t i = 0; i < items; ++i) {
    char item[16];
    // A full mask asks for the 16 numbers after the packet id, so ids 17 apart leave no gap: item
    // 0 covers 0 to 16, item 1 covers 17 to 33. The & keeps the id within four hex digits.
    std::snprintf(item, sizeof(item), "%04zx ffff ", (i * 17) & 0xFFFF);
    hex += item;
  }
  return hex;
}

// Puts all fields of a block on one line, so that a mismatch shows the whole block. The SSRCs, l
// and d are in hex and the rest is decimal: fraction 0x40 prints as f64 and sequence 0x0001ffff as
// x131071.
std::string BlockSummary(const RtcpReportBlock& b) {
  char text[160];
  std::snprintf(text, sizeof(text), "%08x>%08x f%u c%u x%u j%u l%08x d%08x", b.remote_ssrc,
                b.source_ssrc, b.fraction_lost, b.cumulative_lost, b.extended_highest_sequence,
                b.jitter, b.last_sr, b.delay_since_last_sr);
  return text;
}

struct ReaderCase {
  const char* name;
  std::string hex;
  // Compared as a whole, so a flag raised without cause fails the case just as a missing one does.
  uint32_t flags;
  // The sender from the last packet that set one: an RR followed by a BYE expects the BYE's
  // source. SDES and APP do not set it, so a compound of only those expects 0.
  uint32_t sender_ssrc;
  std::vector<std::string> blocks;
  std::string cname;
  // Further checks of the case's own fields.
  std::function<void(const RtcpReportInfo&)> check;
};

TEST(RtcpReaderTest, CondensesCompoundsIntoTheRecord) {
  // In the REMB rows the byte after the SSRC count holds a 6-bit exponent and the top two mantissa
  // bits. 08 03e8 is exponent 2 and mantissa 1000, so 4000. 3b ffff is exponent 14 and mantissa
  // 0x3FFFF, whose 18 bits shifted by 14 just fit into 32, giving 0xFFFFC000. 53 ffff has exponent
  // 20, which needs 38 bits, so the result holds at 0xFFFFFFFF.
  const ReaderCase cases[] = {
      {"SR with a block and SDES", Join({kSrOneBlock, kSdesHostTest}), kSr | kSdes, 0x11111111,
       {"11111111>22222222 f64 c5 x131071 j16 l12345678 d00001000"}, "host.test",
       [](const RtcpReportInfo& info) {
         EXPECT_EQ(info.ntp_seconds, 0xE1A2B3C4u);
         EXPECT_EQ(info.ntp_fraction, 0x80000000u);
         EXPECT_EQ(info.rtp_timestamp, 0x12345u);
         EXPECT_EQ(info.sender_packet_count, 7u);
         EXPECT_EQ(info.sender_octet_count, 0x1C00u);
         // Parse does not write the round trip time, so it keeps its initial value even after an
         // SR with a block.
         EXPECT_EQ(info.round_trip_time_ms, 0);
       }},
      {"RR announcing 2 blocks with room for 1, then the next packet",
       Join({"82 c9 0007 33333333 22222222 00 000000 00000064 00000000 00000000 00000000",
             kBye44}),
       kRr | kBye, 0x44444444, {"33333333>22222222 f0 c0 x100 j0 l00000000 d00000000"}, "",
       [](const RtcpReportInfo& info) { EXPECT_EQ(info.ntp_seconds, 0u); }},
      {"NACK first in the compound, wrapping from 65535 to 0",
       "81 cd 0003 55555555 00000000 ffff 0001", kNack, 0x55555555, {}, "",
       [](const RtcpReportInfo& info) {
         // Bit 0 of the mask asks for 65535 + 1, which is 0 in 16 bits.
         EXPECT_EQ(info.nack_list, (std::vector<uint16_t>{65535, 0}));
       }},
      {"NACK items expand in order", "81 cd 0004 55555555 00000000 0064 8001 0200 0000", kNack,
       0x55555555, {}, "",
       [](const RtcpReportInfo& info) {
         // 0x0064 is 100, and mask 0x8001 has bits 0 and 15 set, which adds 101 and 116. The
         // second item has an empty mask and gives only its own id, 512.
         EXPECT_EQ(info.nack_list, (std::vector<uint16_t>{100, 101, 116, 512}));
       }},
      {"NACK list stops at 20,000", NackOfFullItems(1200), kNack, 0x55555555, {}, "",
       [](const RtcpReportInfo& info) {
         ASSERT_EQ(info.nack_list.size(), kMaxNackListSize);
         // The 1200 items ask for 1200 * 17 = 20400 consecutive numbers from 0 on. The first
         // 20,000 are kept, so the last one is 19999 and the final 400 are dropped.
         EXPECT_EQ(info.nack_list.back(), static_cast<uint16_t>(19999));
       }},
      {"NACK without items sets no flag", Join({"81 cd 0002 55555555 00000000", kRrNoBlocks}),
       kRr, 0x33333333, {}, "", nullptr},
      {"CNAME with % is not copied", Join({"81 ca 0003 11111111 01 04 61256263 0000", kBye44}),
       kSdes | kBye, 0x44444444, {}, "", nullptr},
      {"CNAME with a backslash is not copied", "81 ca 0003 11111111 01 04 615c6263 0000", kSdes,
       0, {}, "", nullptr},
      {"CNAME with | (above {) is not copied", "81 ca 0003 11111111 01 04 617c6263 0000", kSdes,
       0, {}, "", nullptr},
      {"CNAME with { and a space is copied", "81 ca 0003 11111111 01 04 617b2063 0000", kSdes, 0,
       {}, "a{ c", nullptr},
      {"CNAME ending exactly at the packet's end is rejected",
       Join({"81 ca 0003 11111111 01 06 616263646566", kBye44}), kSdes | kBye, 0x44444444, {},
       "", nullptr},
      {"CNAME behind another item, as GStreamer writes it",
       "81 ca 0005 11111111 06 03 676e6f 01 04 61626364 00 00000000", kSdes, 0, {}, "abcd",
       nullptr},
      {"chunk without CNAME is passed for the next chunk",
       "82 ca 0006 11111111 02 02 6e6d 00 000000 22222222 01 02 6162 00000000", kSdes, 0,
       {}, "ab", nullptr},
      {"the last of two CNAME chunks wins",
       "82 ca 0006 11111111 01 02 7878 00000000 22222222 01 05 6162636465 00", kSdes, 0, {},
       "abcde", nullptr},
      {"item running past the packet drops the rest, the walk goes on",
       Join({"81 ca 0002 11111111 06 09 6162", kBye44}), kSdes | kBye, 0x44444444, {}, "",
       nullptr},
      {"SDES shorter than 8 bytes is skipped", Join({"80 ca 0000", kBye44}), kBye, 0x44444444,
       {}, "", nullptr},
      {"packet type 207 between two known packets is skipped",
       Join({kRrNoBlocks, "80 cf 0001 99999999", kBye44}), kRr | kBye, 0x44444444, {}, "",
       nullptr},
      {"unknown feedback format is skipped",
       Join({"83 cd 0002 77777777 00000000", kRrNoBlocks}), kRr, 0x33333333, {}, "", nullptr},
      {"REMB with exponent 2 and mantissa 1000",
       "8f ce 0004 66666666 00000000 52454d42 00 08 03e8", kRemb, 0x66666666, {}, "",
       [](const RtcpReportInfo& info) { EXPECT_EQ(info.remb_bitrate, 4000u); }},
      {"REMB announcing 3 SSRCs with room for 2",
       "8f ce 0006 66666666 00000000 52454d42 03 08 03e8 aaaaaaaa bbbbbbbb", 0, 0x66666666, {},
       "", [](const RtcpReportInfo& info) { EXPECT_EQ(info.remb_bitrate, 0u); }},
      {"REMB exponent 63 holds at the largest 32-bit figure",
       "8f ce 0004 66666666 00000000 52454d42 00 ff ffff", kRemb, 0x66666666, {}, "",
       [](const RtcpReportInfo& info) { EXPECT_EQ(info.remb_bitrate, 0xFFFFFFFFu); }},
      {"REMB that overflows 32 bits holds at the largest figure",
       "8f ce 0004 66666666 00000000 52454d42 00 53 ffff", kRemb, 0x66666666, {}, "",
       [](const RtcpReportInfo& info) { EXPECT_EQ(info.remb_bitrate, 0xFFFFFFFFu); }},
      {"REMB of 0xFFFFC000 is exact", "8f ce 0004 66666666 00000000 52454d42 00 3b ffff", kRemb,
       0x66666666, {}, "",
       [](const RtcpReportInfo& info) { EXPECT_EQ(info.remb_bitrate, 0xFFFFC000u); }},
      {"PSFB application feedback that is not REMB",
       Join({"8f ce 0003 66666666 00000000 41424344", kRrNoBlocks}), kRr, 0x33333333, {}, "",
       nullptr},
      {"APP pieces are concatenated",
       "83 cc 0024 44444444 54455354 " + std::string(136 * 2, 'a'), kApp, 0, {}, "",
       [](const RtcpReportInfo& info) {
         EXPECT_EQ(info.app_subtype, 3);
         EXPECT_EQ(info.app_name, 0x54455354u);
         // The length field 0x24 means 148 bytes, 12 of them before the data. The remaining 136
         // exceed the parser's largest piece of 128, so they arrive in more than one piece and
         // must be joined in order.
         EXPECT_EQ(info.app_data, std::vector<uint8_t>(136, 0xAA));
       }},
      {"BYE counting more sources than it holds", Join({"83 cb 0001 44444444", kRrNoBlocks}),
       kBye | kRr, 0x33333333, {}, "", nullptr},
      {"BYE with a count of 0 is skipped", Join({kRrNoBlocks, "80 cb 0001 44444444"}), kRr,
       0x33333333, {}, "", nullptr},
      // Failures that end the walk keep what came before.
      {"version 1 first", "40 c9 0001 33333333", 0, 0, {}, "", nullptr},
      {"version 1 later", Join({kRrNoBlocks, "40 cb 0001 44444444", kBye44}), kRr, 0x33333333,
       {}, "", nullptr},
      {"zero octet length later", Join({kRrNoBlocks, "80 cb 3fff 44444444"}), kRr, 0x33333333,
       {}, "", nullptr},
      {"SR claiming 28 bytes with 20 present", "80 c8 0006 11111111 e1a2b3c4 80000000 00012345",
       0, 0, {}, "", nullptr},
      {"packet running past the data later", Join({kRrNoBlocks, "81 cb 0002 44444444"}), kRr,
       0x33333333, {}, "", nullptr},
      {"SR shorter than 28 bytes ends the walk",
       Join({kSdesHostTest, "80 c8 0005 11111111 00000000 00000000 00000000 00000000 00000000",
             kBye44}),
       kSdes, 0, {}, "host.test", nullptr},
      {"RR shorter than 8 bytes ends the walk", Join({kSdesHostTest, "80 c9 0000", kBye44}),
       kSdes, 0, {}, "host.test", nullptr},
  };
  for (const ReaderCase& test_case : cases) {
    // Names the row in a failure message, since the EXPECT checks let the loop run on to the next
    // row.
    SCOPED_TRACE(test_case.name);
    const std::vector<uint8_t> bytes = HexBytes(test_case.hex);
    // A null clock will do, because Parse does not use it. The record is new for each row, as
    // Parse adds to what it is given.
    RtcpReader reader(nullptr);
    RtcpReportInfo info;
    reader.Parse(bytes.data(), bytes.size(), &info);
    EXPECT_EQ(info.flags, test_case.flags);
    EXPECT_EQ(info.sender_ssrc, test_case.sender_ssrc);
    std::vector<std::string> blocks;
    for (const RtcpReportBlock& block : info.report_blocks) blocks.push_back(BlockSummary(block));
    EXPECT_EQ(blocks, test_case.blocks);
    EXPECT_STREQ(info.cname, test_case.cname.c_str());
    // Rows without further checks pass nullptr, which makes an empty function that must not be
    // called.
    if (test_case.check) test_case.check(info);
  }
}

TEST(RtcpReaderTest, NullOrShortInputLeavesTheRecordEmpty) {
  // A complete BYE that would set a flag and a sender if it were read, so an empty record shows
  // that the null pointer or the short length stopped the walk.
  const std::vector<uint8_t> bye = HexBytes(kBye44);
  RtcpReader reader(nullptr);
  RtcpReportInfo from_null;
  reader.Parse(nullptr, bye.size(), &from_null);
  EXPECT_EQ(from_null.flags, 0u);
  EXPECT_EQ(from_null.sender_ssrc, 0u);
  RtcpReportInfo from_short;
  // Three bytes are one short of a packet header.
  reader.Parse(bye.data(), 3, &from_short);
  EXPECT_EQ(from_short.flags, 0u);
  reader.Parse(bye.data(), bye.size(), nullptr);  // no record: nothing to fill, no crash
}

TEST(RtcpReaderTest, ParsingAddsToWhatTheRecordHolds) {
  // The NACK list is emptied by each NACK, the blocks and APP data grow across calls.
  const std::vector<uint8_t> first =
      HexBytes(Join({kSrOneBlock, "81 cd 0003 55555555 00000000 0001 0000"}));
  const std::vector<uint8_t> second =
      HexBytes(Join({kSrOneBlock, "81 cd 0003 55555555 00000000 0009 0000"}));
  RtcpReader reader(nullptr);
  RtcpReportInfo info;
  reader.Parse(first.data(), first.size(), &info);
  // The same record goes in again without being cleared, which is what this test is about.
  reader.Parse(second.data(), second.size(), &info);
  // One block from each call: the second SR appends its block and leaves the first in place.
  EXPECT_EQ(info.report_blocks.size(), 2u);
  // The first call left number 1 in the list. Had the second NACK appended instead of starting
  // afresh, the list would be 1, 9.
  EXPECT_EQ(info.nack_list, (std::vector<uint16_t>{9}));
}

}  // namespace
}  // namespace avformat
