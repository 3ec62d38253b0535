/*
 * Feeds packets to a send session through the fake transport and checks, byte by byte, what it
 * sends besides the media: XOR FEC with a 24-bit mask, group FEC with a base and a step, and
 * repeated key frame packets. Packets go in through Publish, or through OnRTP alone where a test
 * decides itself what the cache holds. The results are read from trans_->rtp, where the media
 * packets themselves do not show up. A group is built from the cache when its closing packet
 * arrives, so members that are missing or too long are left out.
 */
#include "engine/transport/rtp_trans/rtp_sender_session.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/rtp_trans/rtp_sender_test_support.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using rtp_testing::MakeRtp;
using rtp_testing::SendTransTest;

uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(U16(bytes, offset)) << 16 | U16(bytes, offset + 2);
}

// Bit i stands for the packet i after the base sequence in bytes 12 and 13: base 1 with mask 0x55
// (bits 0, 2, 4, 6) names 1, 3, 5 and 7.
uint32_t Mask(const std::vector<uint8_t>& fec) {
  return static_cast<uint32_t>(fec[17]) << 16 | fec[18] << 8 | fec[19];
}

// Rebuilds the packet left out of an XOR FEC packet from it and the other members, the way a
// receiver does; this checks every recovery field at once.
std::vector<uint8_t> RecoverFromXorFec(const std::vector<uint8_t>& fec, uint16_t sequence,
                                       const std::vector<std::vector<uint8_t>>& others) {
  // Low byte first, unlike the other fields. It is the XOR of whole packet lengths, RTP header
  // included, so XORing in the other members' sizes leaves the size of the lost packet.
  uint16_t length = static_cast<uint16_t>(fec[14] | fec[15] << 8);
  uint8_t payload_type = fec[16] & 0x7F;
  uint32_t timestamp = U32(fec, 20);
  uint8_t first = fec[24];
  // The FEC header takes 25 bytes where a member has its 12-byte RTP header, hence the size of
  // longest member + 13 that the tests expect.
  std::vector<uint8_t> payload(fec.begin() + 25, fec.end());
  for (const auto& other : others) {
    length ^= static_cast<uint16_t>(other.size());
    payload_type ^= other[1] & 0x7F;
    timestamp ^= U32(other, 4);
    // Bit 6 is 0 in the first byte of an RTP version 2 packet, so the FEC packet keeps the marker
    // there. The marker has to move into that place before the XOR.
    first ^= static_cast<uint8_t>((other[0] & ~0x40) | ((other[1] & 0x80) ? 0x40 : 0));
    // The FEC payload is as long as the longest member's, so no member runs past it; a shorter
    // member counts as padded with zeros.
    for (size_t i = 12; i < other.size(); ++i)
      payload[i - 12] ^= other[i];
  }
  std::vector<uint8_t> packet(length);
  // The version bits cancel out over an even number of members (four times 0x80 gives 0), so
  // version 2 is put back by hand and bit 6 returns to the marker in the next byte.
  packet[0] = static_cast<uint8_t>((first & ~0x40) | 0x80);
  packet[1] = static_cast<uint8_t>(payload_type | ((first & 0x40) ? 0x80 : 0));
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    // The SSRC is copied, not XORed: the FEC packet is sent under the SSRC of its media.
    packet[8 + i] = fec[8 + i];
  }
  for (size_t i = 12; i < length; ++i)
    packet[i] = payload[i - 12];
  return packet;
}

// For audio the defaults act as count 4 and interleave 2, so eight packets form two groups and
// both FEC packets go out when packet 8 arrives. The sizes grow from 43 to 64 bytes so that
// lengths and zero padding matter to the XOR.
TEST_F(SendTransTest, AudioDefaultsSendTwoInterleavedXorFecPacketsEveryEighthPacket) {
  TestLogCapture log(kLogRtp);
  std::vector<std::vector<uint8_t>> packets;
  for (uint16_t sequence = 1; sequence <= 8; ++sequence) {
    packets.push_back(Audio(sequence, 40 + sequence * 3));
    Publish(packets.back());
    if (sequence < 8) {
      EXPECT_TRUE(trans_->rtp.empty()) << "at " << sequence;
    }
  }
  ASSERT_EQ(trans_->rtp.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& fec = trans_->rtp[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(fec[0], 0x80);
    EXPECT_EQ(fec[1], 0xFF);
    // The FEC packets are numbered 4 and 5, not after their last members 7 and 8.
    EXPECT_EQ(U16(fec, 2), 4 + i);
    EXPECT_EQ(U32(fec, 4), U32(packets[i], 4));  // first member's timestamp
    EXPECT_EQ(U32(fec, 8), kAudioSsrc);
    EXPECT_EQ(U16(fec, 12), 1 + i);
    EXPECT_EQ(fec[16], 0x80);  // four equal payload types cancel out
    EXPECT_EQ(Mask(fec), 0x000055u);
    // Members 1,3,5,7 resp. 2,4,6,8; the longest is the last one.
    EXPECT_EQ(fec.size(), packets[6 + i].size() + 13);
    // Drop the first member and rebuild it from the rest.
    std::vector<std::vector<uint8_t>> others = {packets[2 + i], packets[4 + i], packets[6 + i]};
    EXPECT_EQ(RecoverFromXorFec(fec, static_cast<uint16_t>(1 + i), others), packets[i]);
  }
  EXPECT_TRUE(log.Has(kLogRtcp, "rtp_sender_session.cc",
                      "ssrc 658704 seq 4 payload 127 seqnumber 1,3,5,7,"));
  EXPECT_TRUE(log.Has(kLogRtp, "rtp_sender_session.cc", "RTP_S_FEC streamid "));
  // 1927 is 7 + 960 * 2, the timestamp that Packet gives to sequence 2, the first member of the
  // second group.
  EXPECT_TRUE(log.Has(kLogRtp, "rtp_sender_session.cc",
                      "ssrc 658704 seq 5 payload 127 timestamp 1927"));
  const RTPSendSession* session = trans_->send_session(kAudioSsrc);
  ASSERT_NE(session, nullptr);
  // FEC packets add to the byte count below but not to the packet count.
  EXPECT_EQ(session->packets(), 8u);
  uint32_t media_bytes = 0;
  for (const auto& packet : packets)
    media_bytes += static_cast<uint32_t>(packet.size());
  EXPECT_EQ(session->bytes(), media_bytes + trans_->rtp[0].size() + trans_->rtp[1].size());
}

// The lengths 0x0102 and 0x0100 XOR to 0x0002, so byte 14 must be 2 and byte 15 must be 0; the
// other byte order would swap them. Only one packet has the marker, since two would cancel out.
TEST_F(SendTransTest, XorFecCarriesLengthsLittleEndianAndTheMarkerInBitSix) {
  Configure(/*count=*/2, /*interleave=*/1);
  std::vector<uint8_t> first = Audio(1, 0x0102);
  first[1] |= 0x80;  // marker
  Publish(first);
  std::vector<uint8_t> second = Audio(2, 0x0100);
  // The SSRC stays that of audio, so both packets reach the same session, while the differing
  // payload types leave 97 ^ 96 = 1 in the FEC packet.
  second[1] = kVideoPayloadType;
  Publish(second);
  ASSERT_EQ(trans_->rtp.size(), 1u);
  const std::vector<uint8_t>& fec = trans_->rtp[0];
  EXPECT_EQ(fec[14], 0x02);
  EXPECT_EQ(fec[15], 0x00);
  EXPECT_EQ(fec[16], 0x80 | (97 ^ 96));
  EXPECT_EQ(fec[24], 0x40);  // equal first bytes cancel; the one marker stays
  EXPECT_EQ(Mask(fec), 0x3u);
  EXPECT_EQ(fec.size(), 0x0102u + 13);
  EXPECT_EQ(RecoverFromXorFec(fec, 1, {second}), first);
}

// OnRTP is called directly, so the cache holds just 1, 5 and 7. The odd group still goes out, with
// a mask naming the members found; the even group has none and sends nothing.
TEST_F(SendTransTest, XorFecLeavesOutMembersMissingFromTheCache) {
  for (uint16_t sequence = 1; sequence <= 8; ++sequence) {
    const std::vector<uint8_t> packet = Audio(sequence, 60);
    // 3 is never cached; of the even group none is.
    if (sequence % 2 == 1 && sequence != 3)
      trans_->cache[sequence] = packet;
    trans_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(Mask(trans_->rtp[0]), 0x51u);  // bits 0, 4, 6
  EXPECT_EQ(U16(trans_->rtp[0], 12), 1);
}

// Count 0 gives video no FEC, whereas audio falls back to groups of four under the same
// configuration. Changing the count midway also shows that a running session picks up the new
// shape.
TEST_F(SendTransTest, VideoFecFollowsTheCount) {
  // Count 0: none for video.
  for (uint16_t sequence = 1; sequence <= 16; ++sequence)
    Publish(Video(sequence, 100));
  EXPECT_TRUE(trans_->rtp.empty());
  // Count and interleave 1: every packet again, unchanged.
  Configure(1, 1);
  const std::vector<uint8_t> packet = Video(17, 100);
  Publish(packet);
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(trans_->rtp[0], packet);
}

struct ShapeCase {
  uint32_t count;
  uint32_t interleave;
  uint32_t expected_count;
  uint32_t expected_interleave;
};

// The highest mask bit is (count - 1) * interleave and may not exceed 23. The expected values
// correspond to cutting interleave to 24 first and then count to 23 / interleave + 1: 4x8 would
// need bit 24, so count becomes 2 + 1 = 3 and the highest bit 16. A zero passes through unchanged
// because it selects a different mode.
TEST(XorFecShapeTest, KeepsEveryMaskBitWithinTwentyFourBits) {
  const ShapeCase cases[] = {
      {4, 2, 4, 2},           {24, 1, 24, 1},        {25, 1, 24, 1},
      {4, 8, 3, 8},           {2, 24, 1, 24},        {0xFFFFFFFF, 0xFFFFFFFF, 1, 24},
      {0xFFFFFFFF, 1, 24, 1}, {1, 1, 1, 1},          {0, 2, 0, 2},
      {4, 0, 4, 0},
  };
  for (const ShapeCase& c : cases) {
    const RTPSendSession::XorFecShape shape =
        RTPSendSession::ClampXorFecShape(c.count, c.interleave);
    EXPECT_EQ(shape.count, c.expected_count) << c.count << "x" << c.interleave;
    EXPECT_EQ(shape.interleave, c.expected_interleave) << c.count << "x" << c.interleave;
    // With count 0 the unsigned count - 1 would wrap around.
    if (shape.count > 0 && shape.interleave > 0) {
      EXPECT_LE((shape.count - 1) * shape.interleave, 23u);
    }
  }
}

// Cut to 24, the group closes at packet 24 with every mask bit set; uncut, these packets could not
// fill it and nothing would be sent.
TEST_F(SendTransTest, RemoteCountBeyondTheMaskIsCutToTwentyFourMembers) {
  Configure(0xFFFFFFFF, 1);
  for (uint16_t sequence = 1; sequence <= 24; ++sequence)
    Publish(Audio(sequence, 50));
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(Mask(trans_->rtp[0]), 0xFFFFFFu);
  EXPECT_EQ(U16(trans_->rtp[0], 2), 24);
  EXPECT_EQ(U16(trans_->rtp[0], 12), 1);
}

// The member limit leaves room in the work buffer for the extra header bytes, 13 for XOR FEC and
// 20 for group FEC. A packet of 2048 bytes is over it and drops out without stopping the rest of
// its group.
TEST_F(SendTransTest, MembersTooLongForTheWorkBufferAreLeftOut) {
  Configure(2, 1);
  const uint32_t longest = RTPSendSession::kMaxFecMemberLength;
  Publish(Audio(1, longest));
  Publish(Audio(2, 2048));
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(Mask(trans_->rtp[0]), 0x1u);
  EXPECT_EQ(trans_->rtp[0].size(), longest + 13);
  EXPECT_LE(trans_->rtp[0].size(), RTPSession::kWorkBufferSize);
  // Group FEC has the larger header and the same limit.
  trans_->rtp.clear();
  Configure(4, 0);
  // With groups of two, packet 4 closes the group of 3 and 4. This time the first member is the
  // one too long, and the FEC packet is built from the second alone.
  StoreConfigField(config_.group_fec_size, 2u);
  Publish(Audio(3, 2048));
  Publish(Audio(4, longest));
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(trans_->rtp[0].size(), longest + 20);
  EXPECT_LE(trans_->rtp[0].size(), RTPSession::kWorkBufferSize);
}

// Packets 18 and 9 close the consecutive groups 10 to 18 and 1 to 9. Packet 16 closes an
// interleaved group of nine that steps back by 5 across the wrap-around: 16 - 8 * 5 = -24, which
// is 65512. Packet 17 closes neither kind.
TEST_F(SendTransTest, GroupFecBuildsConsecutiveAndInterleavedGroups) {
  // Interleave 0 with a count above 0 selects group FEC instead of the mask format.
  Configure(4, 0);
  std::map<uint16_t, std::vector<uint8_t>> packets;
  // The counter wraps from 65535 to 0, so the loop tests != rather than <. Leaving out 0 does no
  // harm: no group checked here contains it, as the interleaved one goes from 65532 to 1.
  for (uint16_t sequence = 65500; sequence != 19; ++sequence) {
    if (sequence == 0)
      continue;
    packets[sequence] = Video(sequence, 30 + sequence % 7);
    trans_->cache[sequence] = packets[sequence];
  }
  struct GroupCase {
    uint16_t sequence;
    bool sends;
    uint16_t base;
    // 0 stands for a consecutive group, which is why the check below turns it into a step of 1.
    uint8_t step_byte;
  };
  const GroupCase cases[] = {
      {18, true, 10, 0}, {16, true, 65512, 5}, {17, false, 0, 0}, {9, true, 1, 0},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.sequence);
    trans_->rtp.clear();
    trans_->OnRTP(packets[c.sequence].data(), static_cast<uint32_t>(packets[c.sequence].size()));
    if (!c.sends) {
      EXPECT_TRUE(trans_->rtp.empty());
      continue;
    }
    ASSERT_EQ(trans_->rtp.size(), 1u);
    const std::vector<uint8_t>& fec = trans_->rtp[0];
    EXPECT_EQ(fec[0], 0x80);
    EXPECT_EQ(fec[1], 0xFE);
    // Group FEC takes over the sequence of the packet that closed the group, unlike the mask
    // format.
    EXPECT_EQ(U16(fec, 2), c.sequence);
    EXPECT_EQ(fec[12], 0xC0);
    EXPECT_EQ(U16(fec, 28), c.base);
    EXPECT_EQ(fec[30], 9);
    EXPECT_EQ(fec[31], c.step_byte);
    const uint16_t step = c.step_byte == 0 ? 1 : c.step_byte;
    uint16_t length = 0;
    uint32_t timestamp = 0;
    size_t longest = 0;
    // Starts zeroed and longer than any member, because shorter members count as padded with
    // zeros.
    std::vector<uint8_t> payload(2048, 0);
    for (int i = 0; i < 9; ++i) {
      // The cast follows the wrap-around: 65512 + 5 * 5 = 65537 becomes 1.
      const std::vector<uint8_t>& member = packets[static_cast<uint16_t>(c.base + i * step)];
      length ^= static_cast<uint16_t>(member.size());
      timestamp ^= U32(member, 4);
      longest = std::max(longest, member.size());
      for (size_t k = 12; k < member.size(); ++k)
        payload[k - 12] ^= member[k];
    }
    EXPECT_EQ(U32(fec, 4), U32(packets[c.base], 4));
    EXPECT_EQ(fec[13], 96);  // nine equal payload types leave one, no marker
    EXPECT_EQ(fec[14] | fec[15] << 8, length);
    EXPECT_EQ(U32(fec, 16), timestamp);
    for (int k = 20; k < 28; ++k)
      EXPECT_EQ(fec[k], 0);
    // 32 header bytes stand in place of the 12 of a member.
    ASSERT_EQ(fec.size(), longest + 20);
    EXPECT_EQ(std::vector<uint8_t>(fec.begin() + 32, fec.end()),
              std::vector<uint8_t>(payload.begin(), payload.begin() + (longest - 12)));
  }
}

// Size and step travel in one byte each, 30 and 31, so 300, 1000 and 70000 all become 255. Only
// the closing packets are handed to OnRTP; the other members merely sit in the cache.
TEST_F(SendTransTest, GroupFecSizesAreClampedToWhatOneByteCarries) {
  Configure(4, 0);
  StoreConfigField(config_.group_fec_size, 300u);
  StoreConfigField(config_.group_fec_step, 1000u);
  StoreConfigField(config_.group_fec_interleaved_size, 70000u);
  for (uint16_t sequence = 1; sequence <= 255; ++sequence)
    trans_->cache[sequence] = Audio(sequence, 40);
  const std::vector<uint8_t> last = Audio(255, 40);
  trans_->OnRTP(last.data(), static_cast<uint32_t>(last.size()));
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(trans_->rtp[0][30], 255);
  EXPECT_EQ(U16(trans_->rtp[0], 28), 1);
  // Step 255 after the clamp: 256 = 1 + 255 starts an interleaved group of 255 members.
  trans_->rtp.clear();
  // Of the 255 members counted back from 256 in steps of 255, only 256 and 1 are cached. The
  // packet is sent all the same, and byte 30 still gives the full group size.
  const std::vector<uint8_t> next = Audio(256, 40);
  trans_->cache[256] = next;
  trans_->OnRTP(next.data(), static_cast<uint32_t>(next.size()));
  ASSERT_EQ(trans_->rtp.size(), 1u);
  EXPECT_EQ(trans_->rtp[0][30], 255);
  EXPECT_EQ(trans_->rtp[0][31], 255);
  EXPECT_EQ(U16(trans_->rtp[0], 2), 256);
}

// Packet 9 closes the group 1 to 9, but with nothing cached there is nothing to XOR, and no empty
// FEC packet may go out.
TEST_F(SendTransTest, GroupWithoutCachedMembersSendsNothing) {
  Configure(4, 0);
  for (uint16_t sequence = 1; sequence <= 9; ++sequence) {
    const std::vector<uint8_t> packet = Audio(sequence, 40);
    trans_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  EXPECT_TRUE(trans_->rtp.empty());
}

struct KeyFrameCase {
  const char* name;
  std::vector<uint8_t> payload_start;  // bytes from offset 12
  bool extension;
  // The configured redundancy for an IDR packet, 0 for the others.
  int extra_copies;
};

// The low five bits of an H.264 NAL header give its type: 0x65 is 5, an IDR slice, and 0x41 is 1.
// 0x7C is 28, FU-A, whose real type sits in the next byte: 0x85 gives 5, 0x81 gives 1. An
// extension of one word moves the NAL to offset 12 + 4 + 4 = 20. Video has no FEC by default, so
// the copies are the only packets recorded.
TEST_F(SendTransTest, KeyFrameRedundancySendsIdrPacketsAgain) {
  StoreConfigField(config_.keyframe_redundancy, 2u);
  const KeyFrameCase cases[] = {
      {"FU-A of an IDR slice", {0x7C, 0x85}, false, 2},
      {"single IDR NAL", {0x65}, false, 2},
      {"FU-A of a non-IDR slice", {0x7C, 0x81}, false, 0},
      {"non-IDR NAL", {0x41}, false, 0},
      {"IDR behind a one-word extension", {0xBE, 0xDE, 0x00, 0x01, 0, 0, 0, 0, 0x65}, true, 2},
  };
  uint16_t sequence = 1;
  for (const KeyFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    trans_->rtp.clear();
    std::vector<uint8_t> packet = Video(sequence++, 60);
    if (c.extension)
      packet[0] |= 0x10;
    std::copy(c.payload_start.begin(), c.payload_start.end(), packet.begin() + 12);
    Publish(packet);
    ASSERT_EQ(trans_->rtp.size(), static_cast<size_t>(c.extra_copies));
    for (const auto& copy : trans_->rtp)
      EXPECT_EQ(copy, packet);
  }
  // An extension reaching past the packet's end is not read beyond it.
  trans_->rtp.clear();
  std::vector<uint8_t> broken = Video(sequence, 20);
  broken[0] |= 0x10;
  // This is the high byte of the extension length, so a packet of 20 bytes claims at least 0xFF00
  // words.
  broken[14] = 0xFF;
  Publish(broken);
  EXPECT_TRUE(trans_->rtp.empty());
}

}  // namespace
}  // namespace ostrel
