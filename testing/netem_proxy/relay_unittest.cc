// The relay as a whole, in both modes: the real netem_proxy program between a client socket
// and a target socket of the test.
#include "testing/netem_proxy/relay.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/relay_harness.h"

namespace sorvetil::netem {

// Names the mode in failure messages of the parameterised tests.
void PrintTo(RelayMode mode, std::ostream* out) {
  *out << (mode == RelayMode::kUdp ? "udp" : "tcp");
}

namespace {

const char* ModeName(RelayMode mode) { return mode == RelayMode::kUdp ? "Udp" : "Tcp"; }

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class RelayTest : public testing::TestWithParam<RelayMode> {
 protected:
  void StartProxy(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    // A proxy left running by a failing test ends by itself.
    all.insert(all.end(), {"--max-seconds", "60"});
    std::string error;
    ASSERT_TRUE(harness_.Start(all, &error)) << error;
  }

  std::string DropLogPath() const {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->name());
    std::replace(name.begin(), name.end(), '/', '_');
    return testing::TempDir() + "netem_drops_" + std::to_string(getpid()) + "_" + name + ".log";
  }

  RelayHarness harness_{GetParam()};
};

// Payload sizes from a bare header to a large packet; each direction carries its own bytes.
TEST_P(RelayTest, CarriesPacketsBothWaysUnchanged) {
  StartProxy({});
  for (size_t body : {size_t{0}, size_t{92}, size_t{1392}, size_t{60000}}) {
    Bytes request = MakeControlPacket(500, Bytes(body, 0x5A));
    Bytes answer = MakeControlPacket(501, Bytes(body / 2 + 22, 0xA5));
    ASSERT_TRUE(harness_.SendFromClient(request));
    EXPECT_EQ(harness_.ReceiveAtTarget(), request) << body;
    ASSERT_TRUE(harness_.SendFromTarget(answer));
    EXPECT_EQ(harness_.ReceiveAtClient(), answer) << body;
  }
  harness_.proxy().Stop();
  auto forward = harness_.proxy().Counters(Direction::kForward);
  auto reverse = harness_.proxy().Counters(Direction::kReverse);
  ASSERT_TRUE(forward && reverse) << harness_.proxy().output();
  EXPECT_EQ(forward->received, 4u);
  EXPECT_EQ(forward->forwarded, 4u);
  EXPECT_EQ(reverse->received, 4u);
  EXPECT_EQ(reverse->forwarded, 4u);
  EXPECT_EQ(forward->dropped + reverse->dropped + forward->delayed + reverse->delayed, 0u);
}

// A publisher's packets reach a player: 502 -> 602 and 503 -> 603 forward, 603 -> 503 back;
// everything but the command field stays as it was, and other commands pass unchanged.
TEST_P(RelayTest, EngineModeRewritesPublishAndPlayCommands) {
  StartProxy({"--engine"});
  struct Case {
    bool forward;
    uint16_t sent;
    uint16_t expected;
  };
  const Case cases[] = {
      {true, 502, 602}, {true, 503, 603}, {true, 500, 500},
      {false, 603, 503}, {false, 501, 501}, {false, 602, 602},
  };
  for (const Case& c : cases) {
    Bytes packet = MakeRtpControlPacket(c.sent, static_cast<uint16_t>(c.sent * 3), 64);
    std::optional<Bytes> got;
    if (c.forward) {
      ASSERT_TRUE(harness_.SendFromClient(packet));
      got = harness_.ReceiveAtTarget();
    } else {
      ASSERT_TRUE(harness_.SendFromTarget(packet));
      got = harness_.ReceiveAtClient();
    }
    ASSERT_TRUE(got.has_value()) << c.sent;
    EXPECT_EQ(CommandOf(*got), c.expected) << c.sent;
    Bytes expected = packet;
    expected[2] = static_cast<uint8_t>(c.expected >> 8);
    expected[3] = static_cast<uint8_t>(c.expected);
    EXPECT_EQ(*got, expected) << c.sent;
  }
}

// The drop log names exactly the RTP sequence numbers that never arrived. The proxy ends by
// itself after the last packet, so everything it forwarded is at the target by then.
TEST_P(RelayTest, DropLogNamesExactlyTheMissingSequenceNumbers) {
  constexpr int kPackets = 300;
  std::string log_path = DropLogPath();
  StartProxy({"--engine", "--fwd-loss", "0.3", "--seed", "7", "--max-packets",
              std::to_string(kPackets), "--drop-log", log_path});
  for (int sequence = 0; sequence < kPackets; ++sequence) {
    ASSERT_TRUE(harness_.SendFromClient(
        MakeRtpControlPacket(502, static_cast<uint16_t>(60000 + sequence), 40)));
  }
  ASSERT_TRUE(harness_.proxy().WaitForExit(20000));
  EXPECT_EQ(harness_.proxy().exit_code(), 0);

  std::set<int> arrived;
  for (const Bytes& packet : harness_.DrainTarget()) {
    ASSERT_EQ(CommandOf(packet), 602);
    arrived.insert(packet[26] << 8 | packet[27]);
  }
  std::set<int> dropped;
  std::ifstream log(log_path);
  const std::regex line_form(R"(drop t=\d+\.\d{6} dir=fwd cmd=502 len=76 rtp_seq=(\d+))");
  std::string line;
  int lines = 0;
  while (std::getline(log, line)) {
    ++lines;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    dropped.insert(std::stoi(match[1]));
  }
  std::remove(log_path.c_str());

  EXPECT_EQ(static_cast<int>(dropped.size()), lines) << "a sequence number was logged twice";
  EXPECT_GT(dropped.size(), 0u);
  EXPECT_GT(arrived.size(), 0u);
  std::set<int> all;
  for (int sequence : arrived) EXPECT_EQ(dropped.count(sequence), 0u) << sequence;
  all.insert(arrived.begin(), arrived.end());
  all.insert(dropped.begin(), dropped.end());
  std::set<int> sent;
  for (int sequence = 0; sequence < kPackets; ++sequence) sent.insert(60000 + sequence);
  EXPECT_EQ(all, sent);

  auto forward = harness_.proxy().Counters(Direction::kForward);
  ASSERT_TRUE(forward.has_value()) << harness_.proxy().output();
  EXPECT_EQ(forward->received, static_cast<uint64_t>(kPackets));
  EXPECT_EQ(forward->dropped, dropped.size());
  EXPECT_EQ(forward->forwarded, arrived.size());
}

TEST_P(RelayTest, FullLossForwardsNothing) {
  constexpr int kPackets = 50;
  StartProxy({"--loss", "100%", "--max-packets", std::to_string(kPackets), "--drop-log",
              DropLogPath()});
  for (int sequence = 0; sequence < kPackets; ++sequence) {
    Bytes packet = MakeRtpControlPacket(502, static_cast<uint16_t>(sequence));
    ASSERT_TRUE(harness_.SendFromClient(packet));
  }
  ASSERT_TRUE(harness_.proxy().WaitForExit(20000));
  EXPECT_TRUE(harness_.DrainTarget().empty());
  auto forward = harness_.proxy().Counters(Direction::kForward);
  ASSERT_TRUE(forward.has_value()) << harness_.proxy().output();
  EXPECT_EQ(forward->received, static_cast<uint64_t>(kPackets));
  EXPECT_EQ(forward->dropped, static_cast<uint64_t>(kPackets));
  EXPECT_EQ(forward->forwarded, 0u);
  std::remove(DropLogPath().c_str());
}

// A delayed packet can arrive late for many reasons, but never before its delay less the
// jitter; the reverse direction has no delay of its own here.
TEST_P(RelayTest, DelayHoldsPacketsBackInTheirDirectionOnly) {
  StartProxy({"--fwd-delay-ms", "60", "--fwd-jitter-ms", "10"});
  for (uint16_t sequence = 0; sequence < 3; ++sequence) {
    Bytes packet = MakeRtpControlPacket(502, sequence);
    int64_t sent_ms = NowMs();
    ASSERT_TRUE(harness_.SendFromClient(packet));
    ASSERT_EQ(harness_.ReceiveAtTarget(), packet);
    EXPECT_GE(NowMs() - sent_ms, 50);
  }
  ASSERT_TRUE(harness_.SendFromTarget(MakeRtpControlPacket(603, 9)));
  ASSERT_TRUE(harness_.ReceiveAtClient().has_value());
  harness_.proxy().Stop();
  auto forward = harness_.proxy().Counters(Direction::kForward);
  auto reverse = harness_.proxy().Counters(Direction::kReverse);
  ASSERT_TRUE(forward && reverse) << harness_.proxy().output();
  EXPECT_EQ(forward->delayed, 3u);
  EXPECT_EQ(forward->forwarded, 3u);
  EXPECT_EQ(reverse->delayed, 0u);
  EXPECT_EQ(reverse->forwarded, 1u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, RelayTest,
                         testing::Values(RelayMode::kUdp, RelayMode::kFramedTcp),
                         [](const testing::TestParamInfo<RelayMode>& info) {
                           return ModeName(info.param);
                         });

}  // namespace
}  // namespace sorvetil::netem
