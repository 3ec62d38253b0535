/*
 * Drives the reorder buffer with hand-made packets and a clock passed as plain numbers, so that no
 * test has to sleep. The fixture gives each test a fresh buffer for eight packets; Insert feeds it
 * and Pop reduces what comes out to sequence numbers, so an expectation shows both order and
 * content. A first packet leaves after kHold, so tests about later behaviour insert one packet and
 * pop it before they build their case.
 */
#include "platform/cindral/rtp_reorder_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace cindral {
namespace {

constexpr int64_t kWaitMs = 100;

class RtpReorderBufferTest : public ::testing::Test {
 protected:
  RtpReorderBuffer::InsertOutcome Insert(uint16_t sequence, int64_t now, uint32_t ssrc = 1) {
    // `now` serves both as the packet's arrival time and as the time of the insertion.
    return buffer_.Insert({{static_cast<uint8_t>(sequence)}, sequence, ssrc, now}, now);
  }
  std::vector<uint16_t> Pop(int64_t now) {
    std::vector<uint16_t> out;
    for (const BufferedRtpPacket& packet : buffer_.PopReady(now))
      out.push_back(packet.sequence_number);
    return out;
  }

  RtpReorderBuffer buffer_{8, kWaitMs};
};

constexpr int64_t kHold = RtpReorderBuffer::kStartHoldMs;

TEST_F(RtpReorderBufferTest, HoldsTheStartSoThatOvertakenFirstPacketsStillCount) {
  Insert(7, 0);
  Insert(5, 1);
  EXPECT_TRUE(Pop(kHold - 1).empty());
  Insert(6, kHold - 1);
  EXPECT_EQ(Pop(kHold), (std::vector<uint16_t>{5, 6, 7}));
  // Once packets went on, an older one is no new start.
  EXPECT_EQ(Insert(4, kHold + 1).result, RtpReorderBuffer::InsertResult::kDuplicate);
  Insert(8, kHold + 2);
  EXPECT_EQ(Pop(kHold + 2), (std::vector<uint16_t>{8}));
}

TEST_F(RtpReorderBufferTest, PutsSwappedPacketsBackInOrderAcrossTheWrap) {
  Insert(65534, 0);
  EXPECT_EQ(Pop(kHold), (std::vector<uint16_t>{65534}));
  // In wrap-around order 0 comes after 65535, so it is held behind a gap of one.
  Insert(0, kHold + 1);
  EXPECT_TRUE(Pop(kHold + 1).empty());
  Insert(65535, kHold + 2);
  EXPECT_EQ(Pop(kHold + 2), (std::vector<uint16_t>{65535, 0}));
  EXPECT_EQ(Insert(0, kHold + 3).result, RtpReorderBuffer::InsertResult::kDuplicate);
  Insert(2, kHold + 4);
  EXPECT_EQ(Insert(2, kHold + 5).result, RtpReorderBuffer::InsertResult::kDuplicate);
  Insert(1, kHold + 6);
  EXPECT_EQ(Pop(kHold + 6), (std::vector<uint16_t>{1, 2}));
  // Reordering alone skips nothing: each gap was filled before its wait ran out.
  EXPECT_EQ(buffer_.skipped_count(), 0);
}

TEST_F(RtpReorderBufferTest, GivesUpAGapAfterTheWaitAndCountsWhatComesLater) {
  Insert(10, 0);
  Pop(kHold);
  Insert(12, 5);
  Insert(13, 6);
  // The wait runs from the arrival of 12 at 5, not of 13 at 6: nothing leaves at 104, both leave
  // at 105.
  EXPECT_TRUE(Pop(5 + kWaitMs - 1).empty());
  EXPECT_EQ(Pop(5 + kWaitMs), (std::vector<uint16_t>{12, 13}));
  EXPECT_EQ(buffer_.skipped_count(), 1);
  // Lateness counts from the moment the gap was given up: 135 - 105 = 30.
  const RtpReorderBuffer::InsertOutcome late = Insert(11, 5 + kWaitMs + 30);
  EXPECT_EQ(late.result, RtpReorderBuffer::InsertResult::kLate);
  EXPECT_EQ(late.late_by_ms, 30);
  // Its place is taken now: a second copy is only a duplicate.
  EXPECT_EQ(Insert(11, 200).result, RtpReorderBuffer::InsertResult::kDuplicate);
}

TEST_F(RtpReorderBufferTest, AFullBufferGivesUpTheGapAtOnce) {
  Insert(0, 0);
  Pop(kHold);
  // Packets 2 to 8 make seven held behind the missing 1, one short of the capacity.
  for (uint16_t sequence = 2; sequence < 9; ++sequence)
    Insert(sequence, 0);
  EXPECT_TRUE(Pop(0).empty());
  Insert(9, 0);  // the eighth held packet
  EXPECT_EQ(Pop(0).size(), 8u);
  EXPECT_EQ(buffer_.held_count(), 0u);
}

TEST_F(RtpReorderBufferTest, ANewStreamStartsOverInsteadOfWaiting) {
  Insert(5000, 0);
  Pop(kHold);
  Insert(5002, 1);  // held behind the gap at 5001
  // The sender restarted its numbering: what was held goes first, the new stream follows.
  Insert(0, 2);
  // Packet 0 leaves in the same millisecond it came: a restart in mid-course gets no start hold.
  EXPECT_EQ(Pop(2), (std::vector<uint16_t>{5002, 0}));
  Insert(1, 3, 2);  // and a new SSRC starts over again
  EXPECT_EQ(Pop(3), (std::vector<uint16_t>{1}));
}

}  // namespace
}  // namespace cindral
