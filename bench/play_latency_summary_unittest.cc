/*
 * Checks the percentile rule on a table of small hand-worked sets, then a whole summary of
 * unsorted and of empty input.
 */
#include "bench/play_latency_summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvetil::bench {
namespace {

struct PercentileCase {
  std::vector<double> samples;
  double percent;
  double expected;
};

TEST(LatencySummaryTest, PercentilesAreNearestRankSamples) {
  const PercentileCase cases[] = {
      {{}, 50, 0},
      {{7}, 50, 7},
      {{7}, 95, 7},
      {{4, 1, 3, 2}, 50, 2},   // rank ceil(2) = 2nd smallest
      {{4, 1, 3, 2}, 95, 4},
      {{5, 1, 4, 2, 3}, 50, 3},
      // 20 samples: p95 is the 19th, not the largest.
      {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 95, 19},
      {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 100, 20},
  };
  for (const PercentileCase& c : cases) {
    // Exact comparison of doubles works here because Percentile returns one of the samples, not a
    // value computed between two.
    EXPECT_EQ(LatencySummary::Percentile(c.samples, c.percent), c.expected)
        << c.samples.size() << " samples, p" << c.percent;
  }
}

TEST(LatencySummaryTest, SummaryOfUnsortedSamples) {
  // Sorted, these are 60, 61, 75, 90.5, 300: the median has rank ceil(2.5) = 3, and p95 has rank
  // ceil(4.75) = 5, which is the maximum too.
  const LatencySummary summary = LatencySummary::Of({90.5, 60, 75, 300, 61});
  EXPECT_EQ(summary.count, 5u);
  EXPECT_EQ(summary.median_ms, 75);
  EXPECT_EQ(summary.p95_ms, 300);
  EXPECT_EQ(summary.max_ms, 300);
  const LatencySummary empty = LatencySummary::Of({});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.max_ms, 0);
}

}  // namespace
}  // namespace sorvetil::bench
