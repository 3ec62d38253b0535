// Median, 95th percentile and maximum of a set of latencies. Percentiles are nearest-rank
// (the smallest sample with at least that share of samples at or below it), so every figure
// printed is a latency that was really measured.
#ifndef BENCH_PLAY_LATENCY_SUMMARY_H_
#define BENCH_PLAY_LATENCY_SUMMARY_H_

#include <cstddef>
#include <vector>

namespace sorvetil::bench {

struct LatencySummary {
  size_t count = 0;
  double median_ms = 0;
  double p95_ms = 0;
  double max_ms = 0;

  // Nearest-rank percentile `percent` (0 < percent <= 100) of `samples`; 0 for none.
  static double Percentile(std::vector<double> samples, double percent);
  static LatencySummary Of(const std::vector<double>& samples_ms);
};

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_SUMMARY_H_
