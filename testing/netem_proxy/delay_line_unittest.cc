/*
 * Checks the release order of the delay line and that a packet's fields survive the wait, giving
 * release times directly so that no clock is involved.
 */
#include "testing/netem_proxy/delay_line.h"

#include <vector>

#include "gtest/gtest.h"

namespace sorvetil::netem {
namespace {

// The tag is the packet's only byte, so Tags can show the order in which packets came out.
HeldPacket HeldPacketAt(int64_t release_us, uint8_t tag) {
  return HeldPacket{release_us, Direction::kForward, 0, {tag}};
}

std::vector<uint8_t> Tags(const std::vector<HeldPacket>& packets) {
  std::vector<uint8_t> tags;
  for (const HeldPacket& packet : packets) tags.push_back(packet.bytes[0]);
  return tags;
}

TEST(DelayLineTest, ReleasesDuePacketsEarliestFirstAndSameTimesInHoldingOrder) {
  DelayLine line;
  line.Hold(HeldPacketAt(300, 1));
  line.Hold(HeldPacketAt(100, 2));
  line.Hold(HeldPacketAt(200, 3));
  line.Hold(HeldPacketAt(100, 4));
  line.Hold(HeldPacketAt(200, 5));
  line.Hold(HeldPacketAt(100, 6));
  EXPECT_EQ(line.next_release_us(), 100);

  // One microsecond early releases nothing, while a call at exactly the release time does.
  EXPECT_TRUE(line.TakeDue(99).empty());
  EXPECT_EQ(Tags(line.TakeDue(100)), (std::vector<uint8_t>{2, 4, 6}));
  EXPECT_EQ(line.next_release_us(), 200);
  EXPECT_EQ(line.size(), 3u);
  // A late call takes everything overdue, still sorted by release time: 3 and 5 at 200, then 1 at
  // 300.
  EXPECT_EQ(Tags(line.TakeDue(1000)), (std::vector<uint8_t>{3, 5, 1}));
  EXPECT_TRUE(line.empty());
}

TEST(DelayLineTest, KeepsDirectionConnectionAndBytes) {
  DelayLine line;
  line.Hold(HeldPacket{50, Direction::kReverse, 7, {9, 8, 7, 6}});
  std::vector<HeldPacket> due = line.TakeDue(50);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].direction, Direction::kReverse);
  EXPECT_EQ(due[0].connection, 7u);
  EXPECT_EQ(due[0].bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
}

}  // namespace
}  // namespace sorvetil::netem
