#include "testing/netem_proxy/impairment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "testing/netem_proxy/delay_line.h"

namespace sorvetil::netem {
namespace {

constexpr uint32_t kSeed = 20240611;

// Arrival times of evenly spaced packets.
int64_t ArrivalUs(int index, int64_t spacing_us) { return int64_t{index} * spacing_us; }

std::vector<bool> LossPattern(const ImpairmentSettings& settings, int count, uint32_t seed,
                              Direction direction = Direction::kForward) {
  Impairment impairment(settings, seed, direction);
  std::vector<bool> lost;
  for (int i = 0; i < count; ++i) lost.push_back(impairment.Admit(ArrivalUs(i, 1000)).lost);
  return lost;
}

double LossRate(const std::vector<bool>& lost) {
  return static_cast<double>(std::count(lost.begin(), lost.end(), true)) / lost.size();
}

double MeanBurstLength(const std::vector<bool>& lost) {
  int bursts = 0;
  int losses = 0;
  for (size_t i = 0; i < lost.size(); ++i) {
    if (!lost[i]) continue;
    ++losses;
    if (i == 0 || !lost[i - 1]) ++bursts;
  }
  return bursts == 0 ? 0.0 : static_cast<double>(losses) / bursts;
}

ImpairmentSettings Bernoulli(double p) {
  ImpairmentSettings settings;
  settings.loss_model = LossModel::kBernoulli;
  settings.loss_probability = p;
  return settings;
}

TEST(ImpairmentTest, NoImpairmentKeepsEveryPacketAndReleasesItOnArrival) {
  for (const ImpairmentSettings& settings : {ImpairmentSettings(), Bernoulli(0.0)}) {
    Impairment impairment(settings, kSeed, Direction::kForward);
    for (int i = 0; i < 10000; ++i) {
      ImpairmentVerdict verdict = impairment.Admit(ArrivalUs(i, 250));
      ASSERT_FALSE(verdict.lost) << i;
      ASSERT_FALSE(verdict.held_back) << i;
      ASSERT_EQ(verdict.release_us, ArrivalUs(i, 250)) << i;
    }
  }
}

TEST(ImpairmentTest, FullLossLosesEveryPacket) {
  std::vector<bool> lost = LossPattern(Bernoulli(1.0), 10000, kSeed);
  EXPECT_EQ(std::count(lost.begin(), lost.end(), false), 0);
}

// The measured share over 100,000 packets lies within five standard deviations of p. The seed
// is fixed, so the figure is the same on every run.
TEST(ImpairmentTest, BernoulliLossMatchesTheConfiguredRate) {
  constexpr int kPackets = 100000;
  for (double p : {0.001, 0.01, 0.1, 0.3, 0.5}) {
    double band = 5.0 * std::sqrt(p * (1.0 - p) / kPackets);
    std::vector<bool> lost = LossPattern(Bernoulli(p), kPackets, kSeed);
    EXPECT_NEAR(LossRate(lost), p, band) << "p " << p;
    // Independent losses: the mean burst is 1 / (1 - p).
    EXPECT_NEAR(MeanBurstLength(lost), 1.0 / (1.0 - p), 0.1 / (1.0 - p)) << "p " << p;
  }
}

struct BurstCase {
  double loss_rate;
  double mean_burst;
  double rate_band;   // relative; about four standard deviations of the correlated losses
  double burst_band;  // relative
};

TEST(ImpairmentTest, BurstLossMatchesRateAndMeanBurstLength) {
  constexpr int kPackets = 500000;
  const BurstCase cases[] = {
      {0.05, 4.0, 0.10, 0.08},
      {0.10, 2.0, 0.05, 0.05},
      {0.02, 5.0, 0.12, 0.10},
      {0.01, 1.0, 0.06, 0.01},
  };
  for (const BurstCase& c : cases) {
    auto chain = GilbertElliottSettings::FromLossAndBurst(c.loss_rate, c.mean_burst);
    ASSERT_TRUE(chain.has_value());
    EXPECT_NEAR(chain->StationaryLossRate(), c.loss_rate, 1e-12);
    ImpairmentSettings settings;
    settings.loss_model = LossModel::kGilbertElliott;
    settings.gilbert_elliott = *chain;
    std::vector<bool> lost = LossPattern(settings, kPackets, kSeed);
    EXPECT_NEAR(LossRate(lost), c.loss_rate, c.loss_rate * c.rate_band)
        << "L " << c.loss_rate << " B " << c.mean_burst;
    EXPECT_NEAR(MeanBurstLength(lost), c.mean_burst, c.mean_burst * c.burst_band)
        << "L " << c.loss_rate << " B " << c.mean_burst;
  }
}

// A chain with some loss in both states: the measured rate follows the stationary formula,
// and the losses come in longer bursts than independent losses of the same rate would.
TEST(ImpairmentTest, GeneralChainFollowsItsStationaryLossRate) {
  ImpairmentSettings settings;
  settings.loss_model = LossModel::kGilbertElliott;
  settings.gilbert_elliott = {.p_good_to_bad = 0.02,
                              .p_bad_to_good = 0.2,
                              .loss_in_good = 0.01,
                              .loss_in_bad = 0.6};
  double expected = settings.gilbert_elliott.StationaryLossRate();
  EXPECT_NEAR(expected, (0.02 * 0.6 + 0.2 * 0.01) / 0.22, 1e-12);
  std::vector<bool> lost = LossPattern(settings, 500000, kSeed);
  EXPECT_NEAR(LossRate(lost), expected, expected * 0.05);
  EXPECT_GT(MeanBurstLength(lost), 1.2 / (1.0 - expected));
}

TEST(ImpairmentTest, LossAndBurstWithoutAChainAreRefused) {
  const double refused[][2] = {
      {-0.1, 2.0}, {1.0, 2.0}, {0.1, 0.5}, {0.9, 1.0}, {NAN, 2.0}, {0.1, INFINITY},
  };
  for (const auto& figures : refused) {
    EXPECT_FALSE(GilbertElliottSettings::FromLossAndBurst(figures[0], figures[1]))
        << figures[0] << " " << figures[1];
  }
  auto none = GilbertElliottSettings::FromLossAndBurst(0.0, 3.0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->p_good_to_bad, 0.0);
}

struct DelayCase {
  JitterDistribution distribution;
  int64_t delay_us;
  int64_t jitter_us;
};

// Packets far enough apart that no packet ever waits for an earlier one: every delay is drawn
// within [delay - jitter, delay + jitter] (and never below 0), spread over that band as the
// distribution says.
TEST(ImpairmentTest, DelaysStayWithinTheJitterBand) {
  const DelayCase cases[] = {
      {JitterDistribution::kUniform, 20000, 5000},
      {JitterDistribution::kNormal, 20000, 5000},
      {JitterDistribution::kUniform, 2000, 5000},
      {JitterDistribution::kUniform, 7000, 0},
  };
  constexpr int kPackets = 20000;
  for (const DelayCase& c : cases) {
    ImpairmentSettings settings;
    settings.delay_us = c.delay_us;
    settings.jitter_us = c.jitter_us;
    settings.jitter_distribution = c.distribution;
    Impairment impairment(settings, kSeed, Direction::kForward);
    int64_t low = std::max<int64_t>(0, c.delay_us - c.jitter_us);
    int64_t high = c.delay_us + c.jitter_us;
    int64_t seen_low = INT64_MAX;
    int64_t seen_high = INT64_MIN;
    double sum = 0.0;
    double square_sum = 0.0;
    for (int i = 0; i < kPackets; ++i) {
      int64_t arrival = ArrivalUs(i, 100000);
      ImpairmentVerdict verdict = impairment.Admit(arrival);
      int64_t delay = verdict.release_us - arrival;
      ASSERT_GE(delay, low);
      ASSERT_LE(delay, high);
      seen_low = std::min(seen_low, delay);
      seen_high = std::max(seen_high, delay);
      sum += delay;
      square_sum += static_cast<double>(delay) * delay;
    }
    double mean = sum / kPackets;
    double deviation = std::sqrt(square_sum / kPackets - mean * mean);
    SCOPED_TRACE(testing::Message() << "delay " << c.delay_us << " jitter " << c.jitter_us);
    if (c.jitter_us == 0) {
      EXPECT_EQ(seen_low, c.delay_us);
      EXPECT_EQ(seen_high, c.delay_us);
    } else if (c.delay_us >= c.jitter_us) {
      // The band is used to its ends, centred on the delay.
      EXPECT_LT(seen_low, low + c.jitter_us / 10);
      EXPECT_GT(seen_high, high - c.jitter_us / 10);
      EXPECT_NEAR(mean, c.delay_us, c.jitter_us * 0.02);
      // Uniform: J / sqrt(3). Normal with deviation J / 2 cut at +-J: about 0.44 J.
      double expected = c.distribution == JitterDistribution::kUniform
                            ? c.jitter_us / std::sqrt(3.0)
                            : 0.44 * c.jitter_us;
      EXPECT_NEAR(deviation, expected, expected * 0.05);
    } else {
      EXPECT_EQ(seen_low, 0);
    }
  }
}

// Packets closer together than the jitter: a packet waits for any earlier one, so jitter alone
// never reorders, and the delay still stays within the band.
TEST(ImpairmentTest, JitterAloneKeepsPacketsInOrder) {
  ImpairmentSettings settings;
  settings.delay_us = 30000;
  settings.jitter_us = 10000;
  Impairment impairment(settings, kSeed, Direction::kForward);
  int64_t previous_release = INT64_MIN;
  for (int i = 0; i < 20000; ++i) {
    int64_t arrival = ArrivalUs(i, 500);
    ImpairmentVerdict verdict = impairment.Admit(arrival);
    ASSERT_GE(verdict.release_us, previous_release) << i;
    ASSERT_GE(verdict.release_us - arrival, 20000) << i;
    ASSERT_LE(verdict.release_us - arrival, 40000) << i;
    previous_release = verdict.release_us;
  }
}

// Packets pass through the timer heap in simulated time; a packet is out of order when a
// higher-numbered one left before it.
TEST(ImpairmentTest, ReorderingMakesAboutTheConfiguredShareArriveLate) {
  constexpr int kPackets = 100000;
  for (double share : {0.01, 0.05, 0.2}) {
    ImpairmentSettings settings;
    settings.delay_us = 5000;
    settings.reorder_share = share;
    settings.reorder_delay_us = 20000;
    Impairment impairment(settings, kSeed, Direction::kForward);
    DelayLine line;
    std::vector<int> output;
    auto take = [&](int64_t now) {
      for (HeldPacket& packet : line.TakeDue(now)) output.push_back(packet.bytes[0] << 16 |
                                                                    packet.bytes[1] << 8 |
                                                                    packet.bytes[2]);
    };
    int held_back = 0;
    for (int i = 0; i < kPackets; ++i) {
      int64_t now = ArrivalUs(i, 1000);
      take(now);
      ImpairmentVerdict verdict = impairment.Admit(now);
      ASSERT_FALSE(verdict.lost);
      held_back += verdict.held_back;
      line.Hold(HeldPacket{verdict.release_us, Direction::kForward, 0,
                           {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i)}});
    }
    take(INT64_MAX);
    ASSERT_EQ(output.size(), static_cast<size_t>(kPackets));
    int late = 0;
    int highest = -1;
    for (int sequence : output) {
      if (sequence < highest) ++late;
      highest = std::max(highest, sequence);
    }
    double band = 5.0 * std::sqrt(share * (1.0 - share) / kPackets);
    EXPECT_NEAR(static_cast<double>(held_back) / kPackets, share, band) << share;
    // Every held-back packet is overtaken (the extra delay is many packet spacings), and
    // nothing else arrives late.
    EXPECT_EQ(late, held_back) << share;
  }
}

TEST(ImpairmentTest, DecisionsDependOnlyOnSeedDirectionAndArrivals) {
  ImpairmentSettings settings = Bernoulli(0.2);
  settings.delay_us = 10000;
  settings.jitter_us = 3000;
  settings.jitter_distribution = JitterDistribution::kNormal;
  settings.reorder_share = 0.1;
  auto run = [&](uint32_t seed, Direction direction) {
    Impairment impairment(settings, seed, direction);
    std::vector<int64_t> outcomes;
    for (int i = 0; i < 5000; ++i) {
      ImpairmentVerdict verdict = impairment.Admit(ArrivalUs(i, 700));
      outcomes.push_back(verdict.lost ? -1 : verdict.release_us * 2 + verdict.held_back);
    }
    return outcomes;
  };
  EXPECT_EQ(run(kSeed, Direction::kForward), run(kSeed, Direction::kForward));
  EXPECT_NE(run(kSeed, Direction::kForward), run(kSeed + 1, Direction::kForward));
  // Each direction has its own random streams.
  EXPECT_NE(run(kSeed, Direction::kForward), run(kSeed, Direction::kReverse));
}

// Benchmarks compare runs with and without delay: the same seed must lose the same packets.
TEST(ImpairmentTest, LossPatternDoesNotChangeWithDelayOrReordering) {
  ImpairmentSettings plain = Bernoulli(0.15);
  ImpairmentSettings delayed = plain;
  delayed.delay_us = 40000;
  delayed.jitter_us = 15000;
  delayed.reorder_share = 0.3;
  EXPECT_EQ(LossPattern(plain, 20000, kSeed), LossPattern(delayed, 20000, kSeed));
}

TEST(ImpairmentSettingsTest, ValidateNamesTheBadValue) {
  struct Case {
    void (*spoil)(ImpairmentSettings*);
    const char* reason;
  };
  const Case cases[] = {
      {[](ImpairmentSettings* s) { s->loss_probability = 1.5; }, "loss probability"},
      {[](ImpairmentSettings* s) { s->gilbert_elliott.p_bad_to_good = -0.1; }, "burst-loss"},
      {[](ImpairmentSettings* s) { s->gilbert_elliott.loss_in_bad = NAN; }, "burst-loss"},
      {[](ImpairmentSettings* s) { s->delay_us = -1; }, "delay"},
      {[](ImpairmentSettings* s) { s->jitter_us = -1; }, "jitter"},
      {[](ImpairmentSettings* s) { s->reorder_share = 2.0; }, "reorder share"},
      {[](ImpairmentSettings* s) { s->reorder_delay_us = -5; }, "reorder delay"},
  };
  EXPECT_EQ(ImpairmentSettings().Validate(), "");
  for (const Case& c : cases) {
    ImpairmentSettings settings;
    c.spoil(&settings);
    EXPECT_NE(settings.Validate().find(c.reason), std::string::npos) << c.reason;
  }
}

}  // namespace
}  // namespace sorvetil::netem
