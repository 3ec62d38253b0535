/*
 * Checks the command-line parser: accepted lines are compared field by field with the resulting
 * options, and refused ones by a fragment of their error message. The accepting tests go through
 * the Parse helper, which reports an unexpected refusal; the tests for refusals and for --help
 * call ParseProxyOptions directly. No sockets are opened, so port numbers and paths are plain
 * values.
 */
#include "testing/netem_proxy/proxy_options.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace sorvetil::netem {
namespace {

using Args = std::vector<std::string>;

// A refusal fails the test and prints the reason, then default options are returned so that the
// remaining checks can run without touching an empty optional.
ProxyOptions Parse(Args args) {
  std::string error;
  std::optional<ProxyOptions> options = ParseProxyOptions(args, &error);
  EXPECT_TRUE(options.has_value()) << error;
  return options.value_or(ProxyOptions());
}

TEST(ProxyOptionsTest, DefaultsNeedOnlyTheTarget) {
  ProxyOptions options = Parse({"--target-port", "9000"});
  EXPECT_EQ(options.mode, RelayMode::kUdp);
  EXPECT_EQ(options.listen_port, 0);
  EXPECT_EQ(options.target_port, 9000);
  EXPECT_FALSE(options.engine_rewrite);
  EXPECT_EQ(options.max_seconds, 600.0);
  EXPECT_EQ(options.max_packets, 0u);
  for (Direction direction : {Direction::kForward, Direction::kReverse}) {
    // The loss model keeps its default because no loss flag was given; FinishImpairment then
    // leaves it alone.
    EXPECT_EQ(options.impairment(direction).loss_model, LossModel::kNone);
    EXPECT_EQ(options.impairment(direction).delay_us, 0);
  }
}

TEST(ProxyOptionsTest, ReadsGeneralFlagsInBothSpellings) {
  // Both "--name value" and "--name=value" are mixed in one line, so an index slip after a
  // separate value would upset the flags behind it.
  ProxyOptions options = Parse({"--mode=tcp", "--listen-port", "7001", "--target-port=7002",
                                "--engine", "--seed", "99", "--drop-log=/tmp/x.log",
                                "--max-seconds", "2.5", "--max-packets=40"});
  EXPECT_EQ(options.mode, RelayMode::kFramedTcp);
  EXPECT_EQ(options.listen_port, 7001);
  EXPECT_EQ(options.target_port, 7002);
  EXPECT_TRUE(options.engine_rewrite);
  EXPECT_EQ(options.seed, 99u);
  EXPECT_EQ(options.drop_log_path, "/tmp/x.log");
  EXPECT_EQ(options.max_seconds, 2.5);
  EXPECT_EQ(options.max_packets, 40u);
}

// A prefixed flag touches only its direction; flags apply in order, so an unprefixed flag after
// a prefixed one overrides it.
TEST(ProxyOptionsTest, DirectionPrefixesSetOneDirection) {
  ProxyOptions options =
      Parse({"--target-port", "1", "--delay-ms", "20", "--fwd-delay-ms", "35.5",
             "--rev-loss", "25%", "--fwd-jitter-ms", "4", "--jitter-dist", "normal",
             "--reorder", "0.1", "--rev-reorder-delay-ms", "50", "--fwd-reorder", "0.2"});
  const ImpairmentSettings& forward = options.impairment(Direction::kForward);
  const ImpairmentSettings& reverse = options.impairment(Direction::kReverse);
  // The shared 20 ms came first and --fwd-delay-ms 35.5 replaced it, in the forward direction
  // alone.
  EXPECT_EQ(forward.delay_us, 35500);
  EXPECT_EQ(reverse.delay_us, 20000);
  EXPECT_EQ(forward.loss_model, LossModel::kNone);
  EXPECT_EQ(reverse.loss_model, LossModel::kBernoulli);
  EXPECT_DOUBLE_EQ(reverse.loss_probability, 0.25);
  EXPECT_EQ(forward.jitter_us, 4000);
  EXPECT_EQ(reverse.jitter_us, 0);
  EXPECT_EQ(forward.jitter_distribution, JitterDistribution::kNormal);
  EXPECT_EQ(reverse.jitter_distribution, JitterDistribution::kNormal);
  EXPECT_DOUBLE_EQ(forward.reorder_share, 0.2);
  EXPECT_DOUBLE_EQ(reverse.reorder_share, 0.1);
  // Forward was given no reorder delay, so the 10 ms default remains.
  EXPECT_EQ(forward.reorder_delay_us, 10000);
  EXPECT_EQ(reverse.reorder_delay_us, 50000);

  // The opposite order of the delay flags above: the later unprefixed flag wins, giving 8 ms
  // rather than 5.
  ProxyOptions overridden = Parse({"--target-port", "1", "--fwd-delay-ms", "5", "--delay-ms", "8"});
  EXPECT_EQ(overridden.impairment(Direction::kForward).delay_us, 8000);
}

TEST(ProxyOptionsTest, BurstLossFlagsBuildTheChain) {
  ProxyOptions options = Parse({"--target-port", "1", "--fwd-burst-loss", "5%",
                                "--fwd-burst-length", "4", "--rev-ge-p-gb", "0.01",
                                "--rev-ge-p-bg", "0.3", "--rev-ge-loss-bad", "0.7"});
  const ImpairmentSettings& forward = options.impairment(Direction::kForward);
  ASSERT_EQ(forward.loss_model, LossModel::kGilbertElliott);
  // A mean burst of 4 packets means leaving the bad state with probability 1/4.
  EXPECT_DOUBLE_EQ(forward.gilbert_elliott.p_bad_to_good, 0.25);
  // Balances the two states: 0.05 * 0.25 / 0.95 is about 0.0132, and 0.0132 / (0.0132 + 0.25)
  // gives back the 5% share of the bad state.
  EXPECT_DOUBLE_EQ(forward.gilbert_elliott.p_good_to_bad, 0.05 * 0.25 / 0.95);
  EXPECT_DOUBLE_EQ(forward.gilbert_elliott.StationaryLossRate(), 0.05);
  const ImpairmentSettings& reverse = options.impairment(Direction::kReverse);
  ASSERT_EQ(reverse.loss_model, LossModel::kGilbertElliott);
  EXPECT_DOUBLE_EQ(reverse.gilbert_elliott.p_good_to_bad, 0.01);
  EXPECT_DOUBLE_EQ(reverse.gilbert_elliott.p_bad_to_good, 0.3);
  EXPECT_DOUBLE_EQ(reverse.gilbert_elliott.loss_in_good, 0.0);
  EXPECT_DOUBLE_EQ(reverse.gilbert_elliott.loss_in_bad, 0.7);
}

TEST(ProxyOptionsTest, RefusesBadCommandLines) {
  struct Case {
    Args args;
    // A fragment that the error must contain, not the whole message.
    const char* reason;
  };
  // Apart from the empty line and the two bad ports, each entry gives a valid target port, so the
  // refusal comes from the mistake it is there for. The "(fwd)" case pairs a forward flag with an
  // unprefixed one: the clash exists in one direction, and the message must name it.
  const Case cases[] = {
      {{}, "--target-port is required"},
      {{"--target-port", "70000"}, "--target-port"},
      {{"--target-port", "-1"}, "--target-port"},
      {{"--target-port", "1", "--mode", "sctp"}, "--mode"},
      {{"--target-port", "1", "--loss", "1.5"}, "--loss"},
      {{"--target-port", "1", "--loss", "150%"}, "--loss"},
      {{"--target-port", "1", "--loss", "abc"}, "--loss"},
      {{"--target-port", "1", "--delay-ms", "-3"}, "--delay-ms"},
      {{"--target-port", "1", "--jitter-dist", "pareto"}, "--jitter-dist"},
      {{"--target-port", "1", "--max-seconds", "0"}, "--max-seconds"},
      {{"--target-port", "1", "--warp", "9"}, "unknown flag --warp"},
      {{"--target-port", "1", "--sideways-loss", "0.1"}, "unknown flag"},
      {{"--target-port", "1", "--loss"}, "needs a value"},
      {{"--target-port", "1", "--engine=yes"}, "takes no value"},
      {{"--target-port", "1", "stray"}, "unexpected argument"},
      {{"--target-port", "1", "--loss", "0.1", "--burst-loss", "0.1", "--burst-length", "2"},
       "cannot both apply"},
      {{"--target-port", "1", "--fwd-loss", "0.1", "--ge-p-gb", "0.1"}, "(fwd)"},
      {{"--target-port", "1", "--burst-loss", "0.1"}, "go together"},
      {{"--target-port", "1", "--burst-loss", "0.1", "--burst-length", "2", "--ge-p-bg", "0.5"},
       "either"},
      {{"--target-port", "1", "--burst-loss", "0.9", "--burst-length", "1"}, "no burst-loss chain"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseProxyOptions(c.args, &error).has_value()) << c.reason;
    // A refusal alone is not enough, since another rule could have refused the line first.
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got \"" << error << "\"";
  }
}

TEST(ProxyOptionsTest, HelpNeedsNoTarget) {
  std::string error;
  std::optional<ProxyOptions> options = ParseProxyOptions({"--help"}, &error);
  // ASSERT stops here on a refusal, before the empty optional is read.
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(options->show_help);
}

}  // namespace
}  // namespace sorvetil::netem
