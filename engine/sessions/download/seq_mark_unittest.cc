/*
 * Checks the order of sequence numbers around the wrap, and how a mark reads headers, refuses
 * short blocks and moves forward only. The blocks are put together byte by byte, so the expected
 * values do not depend on the readers under test.
 */
#include "engine/sessions/download/seq_mark.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

media_manager::RTPBlock RtpBlockOf(uint16_t sequence, uint32_t timestamp) {
  // The shifts put the high byte first: sequence 0x1234 becomes 0x12, 0x34 in bytes 2 and 3.
  const uint8_t bytes[12] = {0x80, 96,
                             static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                             static_cast<uint8_t>(timestamp >> 24),
                             static_cast<uint8_t>(timestamp >> 16),
                             static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                             1, 2, 3, 4};
  return media_manager::RTPBlock(bytes, sizeof(bytes));
}

TEST(SequenceOrderTest, NewerWithinHalfTheCircle) {
  // The distance counts modulo 65536: 100 is 136 steps after 65500, so it is newer. At exactly
  // 32768 steps neither number is newer, which the two rows with 0 and 32768 pin down.
  struct Case {
    uint16_t a;
    uint16_t b;
    bool newer;
  } cases[] = {
      {1, 0, true},          {0, 1, false},         {0, 65535, true},   {65535, 0, false},
      {5, 5, false},         {32767, 0, true},      {32768, 0, false},  {0, 32768, false},
      {100, 65500, true},    {65500, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(IsNewerRtpSequence(c.a, c.b), c.newer);
  }
}

TEST(SeqMarkTest, ReadsTheHeaderInNetworkByteOrder) {
  SeqMark mark;
  ASSERT_TRUE(mark.Set(RtpBlockOf(0x1234, 0xA1B2C3D4)));
  EXPECT_TRUE(mark.is_set());
  EXPECT_EQ(mark.sequence(), 0x1234);
  EXPECT_EQ(mark.timestamp(), 0xA1B2C3D4u);
}

TEST(SeqMarkTest, RejectsBlocksWithoutHeader) {
  // Eleven bytes already hold the sequence number and timestamp, yet the block is refused, since
  // the rule asks for the whole 12-byte header.
  const uint8_t short_packet[11] = {0x80, 96, 0, 7};
  for (const media_manager::RTPBlock& block :
       {media_manager::RTPBlock(), media_manager::RTPBlock(short_packet, sizeof(short_packet))}) {
    SeqMark mark(5, 9);
    EXPECT_FALSE(mark.Set(block));
    EXPECT_FALSE(mark.Advance(block));
    EXPECT_EQ(mark, SeqMark(5, 9));
  }
}

TEST(SeqMarkTest, AdvancesOnlyToNewerSequenceNumbers) {
  struct Case {
    const char* name;
    SeqMark start;
    uint16_t sequence;
    bool moves;
  } cases[] = {
      {"unset takes anything", SeqMark(), 40000, true},
      {"newer", SeqMark(0, 10), 11, true},
      {"older", SeqMark(0, 10), 9, false},
      {"same", SeqMark(0, 10), 10, false},
      {"across the wrap", SeqMark(0, 65535), 0, true},
      // Sequence number 0 is a real position: an older packet must not pull the mark back.
      {"set at zero, older", SeqMark(0, 0), 65535, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqMark mark = c.start;
    EXPECT_EQ(mark.Advance(RtpBlockOf(c.sequence, 777)), c.moves);
    // The block's timestamp 777 differs from the 0 in the start marks, so a refused block that
    // still changed the timestamp would show.
    EXPECT_EQ(mark, c.moves ? SeqMark(777, c.sequence) : c.start);
  }
}

}  // namespace
}  // namespace ostrel
