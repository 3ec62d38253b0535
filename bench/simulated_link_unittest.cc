#include "bench/simulated_link.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/relay_harness.h"

namespace sorvetil::bench {
namespace {

constexpr int kPackets = 400;

uint16_t CommandOf(const std::vector<uint8_t>& packet) {
  return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

// The RTP sequence number behind the 8-byte header and the 16-byte stream id.
uint16_t SequenceOf(const std::vector<uint8_t>& packet) {
  return static_cast<uint16_t>(packet[26] << 8 | packet[27]);
}

// The benchmark's figures stand on the simulated link losing what the proxy program loses:
// for each loss model, the same seed and the same packets, the netem_proxy program and the
// simulated link let through the same sequence numbers, rewritten to the play command.
TEST(SimulatedLinkTest, KeepsExactlyThePacketsTheProxyProgramKeeps) {
  const std::vector<std::vector<std::string>> flag_sets = {
      {"--loss", "10%", "--seed", "7"},
      {"--burst-loss", "10%", "--burst-length", "3", "--seed", "9"},
      {"--loss", "20%", "--delay-ms", "5", "--jitter-ms", "2", "--reorder", "5%", "--seed", "3"},
  };
  for (const std::vector<std::string>& flags : flag_sets) {
    SCOPED_TRACE(flags[1] + " seed " + flags.back());
    netem::RelayHarness harness(netem::RelayMode::kUdp);
    std::vector<std::string> args = {"--engine", "--drop-log", "/dev/null", "--max-packets",
                                     std::to_string(kPackets)};
    args.insert(args.end(), flags.begin(), flags.end());
    std::string error;
    ASSERT_TRUE(harness.Start(args, &error)) << error;

    std::string link_error;
    std::unique_ptr<SimulatedLink> link = SimulatedLink::Create(flags, &link_error);
    ASSERT_NE(link, nullptr) << link_error;

    std::vector<uint16_t> simulated;
    for (int i = 0; i < kPackets; ++i) {
      const netem::Bytes packet = netem::MakeRtpControlPacket(502, static_cast<uint16_t>(i));
      ASSERT_TRUE(harness.SendFromClient(packet));
      link->Send(netem::Direction::kForward, packet.data(), packet.size(), i * 1000LL);
    }
    for (const netem::HeldPacket& due : link->TakeDue(1000000000LL)) {
      EXPECT_EQ(CommandOf(due.bytes), 602);
      simulated.push_back(SequenceOf(due.bytes));
    }
    ASSERT_TRUE(harness.proxy().WaitForExit(10000));
    std::vector<uint16_t> proxied;
    for (const netem::Bytes& packet : harness.DrainTarget()) {
      EXPECT_EQ(CommandOf(packet), 602);
      proxied.push_back(SequenceOf(packet));
    }
    // Reordering depends on arrival times, which differ between the two: compare the sets.
    std::sort(simulated.begin(), simulated.end());
    std::sort(proxied.begin(), proxied.end());
    EXPECT_EQ(simulated, proxied);
    EXPECT_LT(proxied.size(), static_cast<size_t>(kPackets * 0.97));  // something was lost
    EXPECT_EQ(link->counters(netem::Direction::kForward).dropped,
              static_cast<uint64_t>(kPackets) - simulated.size());
  }
}

}  // namespace
}  // namespace sorvetil::bench
