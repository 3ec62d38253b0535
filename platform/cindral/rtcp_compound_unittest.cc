/*
 * Counts a hand-made compound of two packets, then breaks one thing at a time and expects -1.
 */
#include "platform/cindral/rtcp_compound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace cindral {
namespace {

TEST(RtcpCompoundTest, CountsPacketsAndRefusesLengthsPastTheEnd) {
  // An empty receiver report (1 word after the head) and an SDES of 2 words.
  const std::vector<uint8_t> compound = {0x80, 201, 0, 1, 0, 0, 0, 1,
                                         0x81, 202, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(CountRtcpPackets(compound.data(), compound.size()), 2);
  // The second packet needs 12 bytes but only 11 are left, and the first one's count is dropped.
  EXPECT_EQ(CountRtcpPackets(compound.data(), compound.size() - 1), -1);
  EXPECT_EQ(CountRtcpPackets(compound.data(), 3), -1);
  std::vector<uint8_t> wrong_version = compound;
  // Byte 8 starts the second packet; 0x41 has version 1 in its top bits.
  wrong_version[8] = 0x41;
  EXPECT_EQ(CountRtcpPackets(wrong_version.data(), wrong_version.size()), -1);
  std::vector<uint8_t> too_long = compound;
  // Length 9 claims (9 + 1) * 4 = 40 bytes of a 20-byte buffer.
  too_long[3] = 9;
  EXPECT_EQ(CountRtcpPackets(too_long.data(), too_long.size()), -1);
  EXPECT_EQ(CountRtcpPackets(nullptr, 8), -1);
}

}  // namespace
}  // namespace cindral
