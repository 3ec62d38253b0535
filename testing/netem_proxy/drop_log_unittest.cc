/*
 * Compares formatted drop lines with their exact text and checks what Open accepts and refuses.
 */
#include "testing/netem_proxy/drop_log.h"

#include "gtest/gtest.h"

namespace sorvetil::netem {
namespace {

TEST(DropLogTest, OneLineNamesTimeDirectionCommandLengthAndSequence) {
  PacketDescription rtp{.is_control_packet = true,
                        .command = 502,
                        .length = 1224,
                        .has_rtp_sequence = true,
                        .rtp_sequence = 4711};
  // No sequence is set here, so the line must end after the length.
  PacketDescription rtcp{.is_control_packet = true, .command = 603, .length = 60};
  PacketDescription plain{.length = 17};
  EXPECT_EQ(FormatDropLine(1234567, Direction::kForward, rtp),
            "drop t=1.234567 dir=fwd cmd=502 len=1224 rtp_seq=4711");
  // Times below a second need the leading zeros, or 5 microseconds would read as half a second.
  EXPECT_EQ(FormatDropLine(5, Direction::kReverse, rtcp), "drop t=0.000005 dir=rev cmd=603 len=60");
  EXPECT_EQ(FormatDropLine(600000000, Direction::kReverse, plain),
            "drop t=600.000000 dir=rev cmd=none len=17");
}

TEST(DropLogTest, RefusesAFileThatCannotBeCreated) {
  DropLog log;
  std::string error;
  // Mode "w" creates a file but not its folder, so this open fails.
  EXPECT_FALSE(log.Open("/nonexistent-folder/drops.log", &error));
  EXPECT_NE(error.find("/nonexistent-folder/drops.log"), std::string::npos);
  EXPECT_TRUE(log.Open("-", &error));
}

}  // namespace
}  // namespace sorvetil::netem
