#include "engine/transport/rtp_trans/bandwidth_estimation.h"

#include <string>
#include <vector>

#include "engine/transport/rtp_trans/tfrc.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

// Far from 0, so that "long ago" holds for the times that start at 0.
constexpr int64_t kStartMs = 100000;

struct Bounds {
  uint32_t min_bitrate;
  uint32_t max_bitrate;
  uint32_t start_bitrate;
};

void Prepare(SendSideBandwidthEstimation* estimator, const Bounds& bounds) {
  estimator->SetBounds(bounds.min_bitrate, bounds.max_bitrate);
  estimator->ResetEstimate(bounds.start_bitrate);
}

// ---- The RTT figure -------------------------------------------------------------------------

struct RttCase {
  const char* name;
  Bounds bounds;
  int64_t rtt_ms;
  uint32_t expected;
};

TEST(SendSideBandwidthEstimationTest, RttRuleScalesOneReport) {
  const Bounds wide = {10000, 10000000, 1000000};
  const RttCase cases[] = {
      {"above 1000 ms: halved, then x 8/10", wide, 1200, 400000},
      {"1001 ms", wide, 1001, 400000},
      {"1000 ms: only x 8/10", wide, 1000, 800000},
      {"600 ms", wide, 600, 800000},
      {"501 ms", wide, 501, 800000},
      {"500 ms: x 9/10", wide, 500, 900000},
      {"450 ms", wide, 450, 900000},
      {"400 ms: trend band, history not full", wide, 400, 1000000},
      {"121 ms", wide, 121, 1000000},
      {"120 ms: x 15/14", wide, 120, 1071428},
      {"100 ms", wide, 100, 1071428},
      {"80 ms: x 10/9", wide, 80, 1111111},
      {"50 ms", wide, 50, 1111111},
      {"1 ms", wide, 1, 1111111},
      {"0 ms: unchanged", wide, 0, 1000000},
      {"negative: unchanged", wide, -5, 1000000},
      {"growth stops at the maximum", {10000, 1050000, 1000000}, 50, 1050000},
      {"backoff stops at the minimum", {900000, 10000000, 1000000}, 1200, 900000},
      // 3.9e9 x 10 does not fit 32 bits; the figure must still land on the maximum.
      {"no wrap near the top of 32 bits", {0, 4000000000u, 3900000000u}, 50, 4000000000u},
      {"no wrap on the way down", {0, 4000000000u, 4000000000u}, 600, 3200000000u},
  };
  for (const RttCase& c : cases) {
    SendSideBandwidthEstimation estimator;
    Prepare(&estimator, c.bounds);
    estimator.UpdateFromReport(0, c.rtt_ms, 0, kStartMs);
    EXPECT_EQ(estimator.rtt_bitrate(), c.expected) << c.name;
    EXPECT_EQ(estimator.last_round_trip_time_ms(), c.rtt_ms) << c.name;
  }
}

struct RttTrendCase {
  const char* name;
  std::vector<int64_t> earlier_rtts_ms;  // reports before the one measured, oldest first
  int64_t rtt_ms;                        // the measured report, in the trend band
  uint32_t numerator;
  uint32_t denominator;
};

TEST(SendSideBandwidthEstimationTest, RttTrendRuleComparesHalvesOfHistory) {
  const RttTrendCase cases[] = {
      {"falling: newer half sums lower", {200, 200, 200, 200, 200, 50, 50, 50, 50}, 300, 21, 20},
      {"rising above 12/10 of the older half", {100, 100, 100, 100, 100, 130, 130, 130, 130},
       300, 19, 20},
      {"rising to exactly 12/10: unchanged", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 200,
       1, 1},
      {"rising just past 12/10", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 201, 19, 20},
      {"equal halves: unchanged", {300, 300, 300, 300, 300, 300, 300, 300, 300}, 300, 1, 1},
      {"nine entries only: unchanged", {200, 200, 200, 200, 200, 50, 50, 50}, 300, 1, 1},
      // The 9999 is the eleventh-newest entry and must have left the history; with it, the
      // older half would dominate and the figure would rise.
      {"oldest entry dropped past ten", {9999, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       300, 19, 20},
  };
  for (const RttTrendCase& c : cases) {
    SendSideBandwidthEstimation estimator;
    Prepare(&estimator, {10000, 100000000, 1000000});
    int64_t now = kStartMs;
    for (int64_t rtt : c.earlier_rtts_ms) {
      estimator.UpdateFromReport(0, rtt, 0, now);
      now += 100;
    }
    const uint32_t before = estimator.rtt_bitrate();
    estimator.UpdateFromReport(0, c.rtt_ms, 0, now);
    EXPECT_EQ(estimator.rtt_bitrate(), before * c.numerator / c.denominator) << c.name;
  }
}

// ---- The loss figure ------------------------------------------------------------------------

struct LossStep {
  int64_t at_ms;  // after kStartMs
  uint8_t fraction;
  int64_t rtt_ms;
  uint32_t expected;  // the loss figure after the step
};

struct LossCase {
  const char* name;
  Bounds bounds;
  std::vector<LossStep> steps;  // 20 packets each, so every step counts
};

TEST(SendSideBandwidthEstimationTest, LossRuleSteps) {
  const Bounds wide = {50000, 10000000, 500000};
  const LossCase cases[] = {
      {"first increase: 8 % and 1000 bit/s", wide, {{0, 0, 0, 541000}}},
      // pct = run^2/4 + 8, + 2 at loss <= 1, at most 30; always from the window's 500000.
      {"run accelerates far below the ceiling",
       wide,
       {{0, 0, 0, 541000},
        {100, 0, 0, 556000},
        {200, 0, 0, 561000},
        {300, 0, 0, 571000},
        {400, 0, 0, 581000},
        {500, 0, 0, 596000},
        {600, 0, 0, 611000},
        {700, 0, 0, 631000},
        {800, 0, 0, 651000},
        {900, 0, 0, 651000}}},
      {"loss 2..5 grows without the bonus", wide, {{0, 3, 0, 541000}, {100, 3, 0, 546000}}},
      {"loss 5 still grows", wide, {{0, 5, 0, 541000}}},
      {"at half the maximum the step stays 8 %",
       {50000, 1000000, 500000},
       {{0, 0, 0, 541000}, {100, 0, 0, 541000}}},
      {"a pause over 2000 ms restarts the run", wide, {{0, 0, 0, 541000}, {2001, 0, 0, 585280}}},
      {"a pause of 2000 ms keeps the run", wide, {{0, 0, 0, 541000}, {2000, 0, 0, 601510}}},
      {"loss 6 and 26 hold", wide, {{0, 6, 0, 500000}, {100, 26, 0, 500000}}},
      // The hold resets the run, and the growth starts again from the window's minimum.
      {"hold resets the run",
       wide,
       {{0, 0, 0, 541000}, {100, 0, 0, 556000}, {200, 20, 0, 556000}, {300, 0, 0, 541000}}},
      {"loss 64 backs off by 64/512", {50000, 10000000, 1000000}, {{0, 64, 100, 875000}}},
      {"a second backoff within rtt + 300 ms is skipped",
       {50000, 10000000, 1000000},
       {{0, 64, 100, 875000}, {399, 64, 100, 875000}, {400, 64, 100, 765625}}},
      {"loss 27 backs off", wide, {{0, 27, 0, 473632}}},
      {"the backoff stops at the equation's throughput",
       wide,
       {{0, 27, 10, TfrcBitrate(10, 27)}}},
      {"the backoff stops at the minimum", {100000, 10000000, 110000}, {{0, 255, 0, 100000}}},
      {"the growth stops at the maximum", {50000, 520000, 500000}, {{0, 0, 0, 520000}}},
      {"no wrap near the top of 32 bits", {0, 4000000000u, 3900000000u}, {{0, 0, 0, 4000000000u}}},
      // 875000 enters the window at 100 and leaves it at 1100, after which the growth starts
      // from the next smallest figure.
      {"the window keeps the smallest figure for one second",
       {50000, 10000000, 1000000},
       {{0, 64, 0, 875000},
        {100, 0, 0, 946000},
        {200, 0, 0, 972250},
        {1100, 0, 0, 1060520}}},
  };
  for (const LossCase& c : cases) {
    SendSideBandwidthEstimation estimator;
    Prepare(&estimator, c.bounds);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const LossStep& step = c.steps[i];
      estimator.UpdateFromReport(step.fraction, step.rtt_ms, 20, kStartMs + step.at_ms);
      EXPECT_EQ(estimator.loss_bitrate(), step.expected) << c.name << ", step " << i;
      EXPECT_EQ(estimator.last_fraction_loss(), step.fraction) << c.name << ", step " << i;
    }
  }
}

TEST(SendSideBandwidthEstimationTest, TfrcFloorLiftsTheBackoff) {
  // 1,000,000 at loss 64 backs off to 875,000 unless the equation allows more: at 1 ms it does.
  SendSideBandwidthEstimation estimator;
  Prepare(&estimator, {50000, 100000000, 1000000});
  ASSERT_GT(TfrcBitrate(1, 64), 875000u);
  estimator.UpdateFromReport(64, 1, 20, kStartMs);
  EXPECT_EQ(estimator.loss_bitrate(), TfrcBitrate(1, 64));
}

// ---- Report blocks and accumulation ---------------------------------------------------------

struct Block {
  uint32_t source_ssrc;
  uint32_t extended_highest_sequence;
  uint8_t fraction_lost;
};

struct Report {
  std::vector<Block> blocks;
  int64_t rtt_ms;
  uint8_t expected_fraction;  // last fraction loss afterwards
  uint32_t expected_loss_bitrate;
  uint32_t expected_rtt_bitrate;
};

struct AccumulationCase {
  const char* name;
  std::vector<Report> reports;  // one second apart
};

std::vector<avformat::RtcpReportBlock> ToBlocks(const std::vector<Block>& blocks) {
  std::vector<avformat::RtcpReportBlock> result;
  for (const Block& block : blocks) {
    avformat::RtcpReportBlock report_block;
    report_block.remote_ssrc = 0x1234;
    report_block.source_ssrc = block.source_ssrc;
    report_block.fraction_lost = block.fraction_lost;
    report_block.extended_highest_sequence = block.extended_highest_sequence;
    result.push_back(report_block);
  }
  return result;
}

TEST(SendSideBandwidthEstimationTest, ReportBlocksAccumulateUntilEnoughPackets) {
  // Every case starts at 1,000,000; the first report of a source only seeds its sequence
  // number, so it grows the loss figure at the last fraction loss (0) to 1,081,000.
  constexpr uint32_t kStart = 1000000;
  constexpr uint32_t kAfterSeed = 1081000;
  const AccumulationCase cases[] = {
      {"10 packets at 64, then 10 at 0",
       {{{{1, 100, 0}}, 0, 0, kAfterSeed, kStart},
        {{{1, 110, 64}}, 0, 0, kAfterSeed, kStart},
        // (640 + 0) / 20 = 32: backs off by 32/512.
        {{{1, 120, 0}}, 0, 32, 1013437, kStart}}},
      {"19 packets wait, the 20th counts",
       {{{{1, 100, 0}}, 0, 0, kAfterSeed, kStart},
        {{{1, 119, 10}}, 0, 0, kAfterSeed, kStart},
        {{{1, 120, 0}}, 0, 9, kAfterSeed, kStart}}},  // 190 / 20: the hold band
      {"small reports still move the RTT figure",
       {{{{1, 100, 0}}, 0, 0, kAfterSeed, kStart},
        {{{1, 105, 200}}, 1200, 0, kAfterSeed, 400000}}},
      {"blocks of two sources are weighted and rounded",
       {{{{1, 100, 0}, {2, 500, 0}}, 0, 0, kAfterSeed, kStart},
        // (10 x 103 + 30 x 0 + 20) / 40 = 26 (25.75 rounded): the hold band.
        {{{1, 110, 103}, {2, 530, 0}}, 0, 26, kAfterSeed, kStart}}},
      {"a weighted fraction above 255 drops the report",
       {{{{1, 100, 0}, {2, 100, 0}}, 0, 0, kAfterSeed, kStart},
        // (20 x 255 - 10 x 0 + 5) / 10 = 510.
        {{{1, 120, 255}, {2, 90, 0}}, 1200, 0, kAfterSeed, kStart},
        // The dropped report still stored its sequence numbers: 20 new packets from 120.
        {{{1, 140, 50}}, 0, 50, 975433, kStart}}},
      {"a weighted fraction below 0 drops the report",
       {{{{1, 100, 0}, {2, 100, 0}}, 0, 0, kAfterSeed, kStart},
        // (30 x 0 - 20 x 255 + 5) / 10 = -509.
        {{{1, 130, 0}, {2, 80, 255}}, 1200, 0, kAfterSeed, kStart}}},
      {"no new packets: the last fraction loss applies again",
       {{{{1, 100, 0}}, 0, 0, kAfterSeed, kStart},
        {{{1, 130, 80}}, 0, 80, 912093, kStart},
        {{{1, 130, 0}}, 0, 80, 769578, kStart}}},
      // 255 x (2^31 - 1) does not fit 32 bits.
      {"a jump of 2^31 - 1 packets",
       {{{{1, 0, 0}}, 0, 0, kAfterSeed, kStart},
        {{{1, 0x7fffffff, 255}}, 0, 255, 542611, kStart}}},
      {"sequence numbers are kept per source",
       {{{{1, 100, 0}}, 0, 0, kAfterSeed, kStart},
        // Source 2 is new: it seeds and adds nothing, source 1 brings 20 packets at 64.
        {{{2, 5000, 255}, {1, 120, 64}}, 0, 64, 945875, kStart}}},
  };
  for (const AccumulationCase& c : cases) {
    SendSideBandwidthEstimation estimator;
    Prepare(&estimator, {50000, 10000000, kStart});
    int64_t now = kStartMs;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const Report& report = c.reports[i];
      estimator.OnReceiverBlocks(ToBlocks(report.blocks), report.rtt_ms, now);
      EXPECT_EQ(estimator.last_fraction_loss(), report.expected_fraction)
          << c.name << ", report " << i;
      EXPECT_EQ(estimator.loss_bitrate(), report.expected_loss_bitrate)
          << c.name << ", report " << i;
      EXPECT_EQ(estimator.rtt_bitrate(), report.expected_rtt_bitrate)
          << c.name << ", report " << i;
      now += 1000;
    }
  }
}

TEST(SendSideBandwidthEstimationTest, NoBlocksChangeNothing) {
  SendSideBandwidthEstimation estimator;
  Prepare(&estimator, {50000, 10000000, 1000000});
  estimator.OnReceiverBlocks({}, 1200, kStartMs);
  EXPECT_EQ(estimator.loss_bitrate(), 1000000u);
  EXPECT_EQ(estimator.rtt_bitrate(), 1000000u);
  EXPECT_EQ(estimator.last_round_trip_time_ms(), 0);
  EXPECT_EQ(estimator.last_receiver_block_ms(), 0);
}

TEST(SendSideBandwidthEstimationTest, LastReceiverBlockTimeFollowsLossUpdates) {
  SendSideBandwidthEstimation estimator;
  Prepare(&estimator, {50000, 10000000, 1000000});
  estimator.UpdateFromReport(0, 0, 10, kStartMs);
  EXPECT_EQ(estimator.last_receiver_block_ms(), 0) << "10 packets are still accumulating";
  estimator.UpdateFromReport(0, 0, 10, kStartMs + 10);
  EXPECT_EQ(estimator.last_receiver_block_ms(), kStartMs + 10);
}

// ---- What the send session sets and reads ---------------------------------------------------

TEST(SendSideBandwidthEstimationTest, EstimateIsTheSmallerFigure) {
  struct Case {
    const char* name;
    uint8_t fraction;
    int64_t rtt_ms;
    uint32_t expected;
  };
  const Case cases[] = {
      {"RTT figure smaller", 0, 1200, 400000},
      {"loss figure smaller", 255, 50, 501953},
  };
  for (const Case& c : cases) {
    SendSideBandwidthEstimation estimator;
    Prepare(&estimator, {50000, 10000000, 1000000});
    estimator.UpdateFromReport(c.fraction, c.rtt_ms, 20, kStartMs);
    uint32_t bitrate = 0;
    uint8_t fraction = 0;
    int64_t rtt = 0;
    estimator.GetEstimate(&bitrate, &fraction, &rtt);
    EXPECT_EQ(bitrate, c.expected) << c.name;
    EXPECT_EQ(fraction, c.fraction) << c.name;
    EXPECT_EQ(rtt, c.rtt_ms) << c.name;
  }
}

TEST(SendSideBandwidthEstimationTest, NewEstimatorIsAllZero) {
  SendSideBandwidthEstimation estimator;
  uint32_t bitrate = 1;
  uint8_t fraction = 1;
  int64_t rtt = 1;
  estimator.GetEstimate(&bitrate, &fraction, &rtt);
  EXPECT_EQ(bitrate, 0u);
  EXPECT_EQ(fraction, 0);
  EXPECT_EQ(rtt, 0);
}

TEST(SendSideBandwidthEstimationTest, ResetForgetsWindowAndHistoryButKeepsAccumulatedLoss) {
  SendSideBandwidthEstimation estimator;
  Prepare(&estimator, {50000, 10000000, 1000000});
  // Leaves 1,000,000 in the minimum window and 875,000 as the figure.
  estimator.UpdateFromReport(64, 0, 20, kStartMs);
  ASSERT_EQ(estimator.loss_bitrate(), 875000u);
  // Nine round-trip times that, with one more, would make a falling trend.
  for (int i = 0; i < 9; ++i) {
    estimator.UpdateFromReport(64, i < 5 ? 1000 : 50, 0, kStartMs + 1 + i);
  }
  // 10 packets at 200 wait for more.
  estimator.UpdateFromReport(200, 0, 10, kStartMs + 20);

  estimator.ResetEstimate(2000000);
  EXPECT_EQ(estimator.loss_bitrate(), 2000000u);
  EXPECT_EQ(estimator.rtt_bitrate(), 2000000u);

  // (10 x 200 + 10 x 0) / 20 = 100: the accumulated packets survived the reset. At 300 ms the
  // RTT figure stays: after the reset the history holds one entry, not ten.
  estimator.UpdateFromReport(0, 300, 10, kStartMs + 2000);
  EXPECT_EQ(estimator.last_fraction_loss(), 100);
  EXPECT_EQ(estimator.rtt_bitrate(), 2000000u);
  EXPECT_EQ(estimator.loss_bitrate(), 1609375u);  // 2,000,000 x 412 / 512

  // A hold leaves 1,609,375 in the minimum window; the reset must forget it.
  estimator.UpdateFromReport(20, 0, 20, kStartMs + 2050);
  ASSERT_EQ(estimator.loss_bitrate(), 1609375u);
  estimator.ResetEstimate(2000000);
  estimator.UpdateFromReport(0, 0, 20, kStartMs + 2100);
  EXPECT_EQ(estimator.loss_bitrate(), 2161000u);
}

}  // namespace
}  // namespace ostrel
