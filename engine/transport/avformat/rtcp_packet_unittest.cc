/*
 * Checks the packet builders against exact wire bytes, then the rules for chaining them and their
 * limits. The table test builds each packet alone; the compound tests append packets and build
 * them into buffers of chosen sizes. Buffers are mostly filled with 0xEE, so a byte that was
 * written by mistake, or never written, shows up in the comparison. Refusals are checked by
 * capturing the message on standard output as well as by length.
 */
#include "engine/transport/avformat/rtcp_packet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_bye.h"
#include "engine/transport/avformat/rtcp_nack.h"
#include "engine/transport/avformat/rtcp_receiver_report.h"
#include "engine/transport/avformat/rtcp_remb.h"
#include "engine/transport/avformat/rtcp_sdes.h"
#include "engine/transport/avformat/rtcp_sender_report.h"
#include "engine/transport/avformat/rtcp_test_bytes.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr size_t kTransportBufferSize = 2048;

// Each field has a different value, so swapped or shifted fields change the bytes; kSampleBlockHex
// is the same block as it should appear on the wire and must be kept in step with it.
ReportBlockItem SampleBlock() {
  ReportBlockItem block;
  block.source_ssrc = 0x11223344;
  block.fraction_lost = 0x40;
  block.cumulative_lost = 0x01020304;  // only the low 24 bits fit
  block.extended_highest_sequence = 0x0001FFFF;
  block.jitter = 0x10;
  block.last_sr = 0x12345678;
  block.delay_since_last_sr = 0x9ABCDEF0;
  return block;
}

const char kSampleBlockHex[] = "11223344 40 020304 0001ffff 00000010 12345678 9abcdef0";

// Builds at offset 0 without the appended packets and cuts the buffer to the length reported, so a
// wrong length fails the comparison just as wrong bytes do.
std::vector<uint8_t> BuildAlone(const RtcpPacket& packet) {
  std::vector<uint8_t> buffer(kTransportBufferSize, 0xEE);
  size_t length = 0;
  packet.Build(buffer.data(), &length, buffer.size());
  buffer.resize(length);
  return buffer;
}

struct FixtureCase {
  const char* name;
  // A factory rather than a packet, because packets cannot be copied into the table.
  std::function<std::unique_ptr<RtcpPacket>()> make;
  std::string hex;
};

TEST(RtcpBuilderTest, WritesExactBytes) {
  const FixtureCase cases[] = {
      {"SR without report blocks: 28 bytes, length 6",
       [] {
         auto sr = std::make_unique<SenderReport>();
         sr->SetSenderSsrc(0xA1B2C3D4);
         sr->SetNtp(0xE1A2B3C4, 0x80000000);
         sr->SetRtpTimestamp(0x00012345);
         sr->SetPacketCount(7);
         sr->SetOctetCount(0x1C00);
         return sr;
       },
       "80 c8 0006 a1b2c3d4 e1a2b3c4 80000000 00012345 00000007 00001c00"},
      {"SR with one report block: 52 bytes, length 12",
       [] {
         // Neither the NTP time nor the counts are set here, so this case also pins their defaults
         // to zero.
         auto sr = std::make_unique<SenderReport>();
         sr->SetSenderSsrc(0xA1B2C3D4);
         sr->WithReportBlock(SampleBlock());
         return sr;
       },
       std::string("81 c8 000c a1b2c3d4 00000000 00000000 00000000 00000000 00000000 ") +
           kSampleBlockHex},
      {"RR with one report block: 32 bytes, length 7",
       [] {
         auto rr = std::make_unique<ReceiverReport>();
         rr->SetSenderSsrc(0x11223344);
         rr->WithReportBlock(SampleBlock());
         return rr;
       },
       std::string("81 c9 0007 11223344 ") + kSampleBlockHex},
      {"RR without report blocks", [] {
         auto rr = std::make_unique<ReceiverReport>();
         rr->SetSenderSsrc(0x01020304);
         return rr;
       },
       "80 c9 0001 01020304"},
      {"BYE without CSRCs: 8 bytes", [] {
         auto bye = std::make_unique<Bye>();
         bye->SetSenderSsrc(0xCAFEBABE);
         return bye;
       },
       "81 cb 0001 cafebabe"},
      {"BYE with two CSRCs counts all three sources", [] {
         auto bye = std::make_unique<Bye>();
         bye->SetSenderSsrc(0xCAFEBABE);
         bye->WithCsrc(1);
         bye->WithCsrc(2);
         return bye;
       },
       "83 cb 0003 cafebabe 00000001 00000002"},
      {"SDES with a 9-byte CNAME: one null octet", [] {
         auto sdes = std::make_unique<Sdes>();
         // Header 4, SSRC 4, item type and length 2, text 9 and one null octet make 20 bytes: five
         // words, so the length field is 4.
         sdes->WithCName(0x0A0B0C0D, "host.test");
         return sdes;
       },
       "81 ca 0004 0a0b0c0d 01 09 686f73742e74657374 00"},
      {"SDES with two chunks", [] {
         auto sdes = std::make_unique<Sdes>();
         // Type, length and "ab" already fill a word, yet the chunk needs an end marker, so a
         // whole word of zeros follows. The second chunk's 7 item bytes need just one zero.
         sdes->WithCName(1, "ab");
         sdes->WithCName(2, "abcde");
         return sdes;
       },
       "82 ca 0006 00000001 01 02 6162 00000000 00000002 01 05 6162636465 00"},
      {"NACK packs five numbers into two items", [] {
         auto nack = std::make_unique<Nack>();
         nack->SetSenderSsrc(0x55667788);
         // Both 101 and 105 fall in the mask of 100 as bits 0 and 4, giving 0x0011; 117 is 17
         // after 100 and takes 118 as its own bit 0.
         const uint16_t lost[] = {100, 101, 105, 117, 118};
         nack->WithList(lost, 5);
         return nack;
       },
       "81 cd 0004 55667788 00000000 0064 0011 0075 0001"},
      {"REMB of 500,000 without SSRCs: 20 bytes", [] {
         auto remb = std::make_unique<Remb>();
         remb->SetSenderSsrc(0x55667788);
         // The mantissa has 18 bits, at most 262,143, so 500,000 is sent as 250,000 (0x3D090) with
         // exponent 1. The byte 07 holds that exponent above the mantissa's top two bits.
         remb->SetBitrate(500000);
         return remb;
       },
       "8f ce 0004 55667788 00000000 52454d42 00 07 d090"},
      {"REMB with two SSRCs", [] {
         auto remb = std::make_unique<Remb>();
         remb->SetSenderSsrc(0x55667788);
         // The largest bit rate that fits the mantissa with exponent 0.
         remb->SetBitrate(262143);
         remb->WithSsrc(0x01010101);
         remb->WithSsrc(0x02020202);
         return remb;
       },
       "8f ce 0006 55667788 00000000 52454d42 02 03 ffff 01010101 02020202"},
  };
  for (const FixtureCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const std::unique_ptr<RtcpPacket> packet = test_case.make();
    // Both sides go through ToHex, so the expected text can group its digits by field and a
    // failure still prints readable bytes.
    EXPECT_EQ(ToHex(BuildAlone(*packet)), ToHex(HexBytes(test_case.hex)));
  }
}

TEST(RtcpBuilderTest, BuildWritesAtTheCurrentLengthAndLeavesTheRestAlone) {
  Bye bye;
  bye.SetSenderSsrc(0x01020304);
  std::vector<uint8_t> buffer(16, 0xEE);
  // Starting at 3, which is no multiple of 4, shows that the builder uses the length as a plain
  // byte offset.
  size_t length = 3;
  bye.Build(buffer.data(), &length, buffer.size());
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(ToHex(buffer), "ee ee ee 81 cb 00 01 01 02 03 04 ee ee ee ee ee");
}

TEST(RtcpCompoundTest, AppendedPacketsFollowDepthFirst) {
  SenderReport sr;
  sr.SetSenderSsrc(1);
  Sdes sdes;
  sdes.WithCName(1, "ab");
  Bye bye;
  bye.SetSenderSsrc(1);
  Nack nack;
  nack.SetSenderSsrc(2);
  sr.Append(&sdes);
  sdes.Append(&bye);  // under the SDES: comes before what was appended to the SR later
  sr.Append(&nack);

  std::vector<uint8_t> buffer(kTransportBufferSize);
  size_t length = 0;
  sr.BuildCompound(buffer.data(), &length, buffer.size());
  buffer.resize(length);
  // The SDES is 16 bytes, so its length is 3; the NACK has no items and still takes 12 bytes, with
  // length 2.
  EXPECT_EQ(ToHex(buffer), ToHex(HexBytes("80 c8 0006 00000001 00000000 00000000 00000000"
                                          "00000000 00000000"
                                          "81 ca 0003 00000001 01 02 6162 00000000"
                                          "81 cb 0001 00000001"
                                          "81 cd 0002 00000002 00000000")));
}

TEST(RtcpCompoundTest, PacketThatDoesNotFitIsLeftOutOnce) {
  SenderReport sr;  // 28 bytes
  sr.SetSenderSsrc(0x0A0A0A0A);
  Sdes sdes;  // 20 bytes
  sdes.WithCName(0x0A0A0A0A, "host.test");
  sr.Append(&sdes);

  std::vector<uint8_t> buffer(40, 0xEE);
  size_t length = 0;
  // The capture has to start before the build, and reading it back ends it, so each build that is
  // expected to print gets its own pair of calls.
  CaptureStdout();
  // The report takes 28 bytes and the SDES would end at 48, past 40. The exact match on the
  // message also shows that it was printed once.
  sr.BuildCompound(buffer.data(), &length, 40);
  EXPECT_EQ(GetCapturedStdout(), "Max packet size reached.");
  EXPECT_EQ(length, 28u);
  EXPECT_EQ(buffer[28], 0xEE);  // nothing of the SDES was written

  // A later packet that still fits is written after the one left out.
  Bye bye;  // 8 bytes
  bye.SetSenderSsrc(0x0A0A0A0A);
  sr.Append(&bye);
  length = 0;
  CaptureStdout();
  // At 36 the SDES is refused again, but the 8-byte BYE ends exactly at the maximum: a packet that
  // fills the buffer to its last byte is accepted.
  sr.BuildCompound(buffer.data(), &length, 36);
  EXPECT_EQ(GetCapturedStdout(), "Max packet size reached.");
  ASSERT_EQ(length, 36u);
  EXPECT_EQ(ToHex(&buffer[28], 8), "81 cb 00 01 0a 0a 0a 0a");
}

TEST(RtcpCompoundTest, NothingFitsGivesLengthZero) {
  Remb remb;  // 20 bytes
  // One byte short of the 20 the packet needs.
  std::vector<uint8_t> buffer(19, 0xEE);
  size_t length = 0;
  CaptureStdout();
  remb.BuildCompound(buffer.data(), &length, buffer.size());
  EXPECT_EQ(GetCapturedStdout(), "Max packet size reached.");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(19, 0xEE));
}

TEST(RtcpCompoundTest, LengthAlreadyPastTheMaximumWritesNothing) {
  Bye bye;
  std::vector<uint8_t> buffer(64, 0xEE);
  size_t length = 60;
  CaptureStdout();
  // The buffer itself has room at 60; only the maximum passed in forbids the write, so unchanged
  // bytes show that the maximum is what counts.
  bye.Build(buffer.data(), &length, 32);  // would wrap if the room were computed unsigned
  EXPECT_EQ(GetCapturedStdout(), "Max packet size reached.");
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));
}

TEST(RtcpBuilderTest, ReportBlocksStopAtThirtyOne) {
  ReceiverReport rr;
  SenderReport sr;
  // 31 is the largest value of the header's 5-bit count, so these all fit and the next one must be
  // refused.
  for (int i = 0; i < 31; ++i) {
    rr.WithReportBlock(SampleBlock());
    sr.WithReportBlock(SampleBlock());
  }
  CaptureStdout();
  rr.WithReportBlock(SampleBlock());
  EXPECT_EQ(GetCapturedStdout(), "Max report blocks reached.");
  CaptureStdout();
  sr.WithReportBlock(SampleBlock());
  EXPECT_EQ(GetCapturedStdout(), "Max report blocks reached.");
  EXPECT_EQ(rr.report_block_count(), 31);
  EXPECT_EQ(sr.report_block_count(), 31);
  const std::vector<uint8_t> rr_bytes = BuildAlone(rr);
  // Each block is 24 bytes: 8 + 744 = 752 for the receiver report and 28 + 744 = 772 for the
  // sender report, both well within the 2048-byte buffer.
  ASSERT_EQ(rr_bytes.size(), 8u + 31 * 24);
  EXPECT_EQ(rr_bytes[0], 0x9F);  // version 2, count 31: the count never spills into padding
  EXPECT_EQ(BuildAlone(sr).size(), 28u + 31 * 24);
}

TEST(RtcpBuilderTest, ByeRefusesACsrcBeyondTheHeaderCount) {
  Bye bye;
  // The sender's SSRC takes one of the 31 places in the count, which leaves 30 for CSRCs.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(bye.WithCsrc(static_cast<uint32_t>(i)));
  EXPECT_FALSE(bye.WithCsrc(99));
  const std::vector<uint8_t> bytes = BuildAlone(bye);
  // Still 30 CSRCs, so the refused one left no trace; the first byte is version 2 with count 31.
  ASSERT_EQ(bytes.size(), 8u + 30 * 4);
  EXPECT_EQ(bytes[0], 0x9F);
}

}  // namespace
}  // namespace avformat
