/*
 * Reduces a list of latencies to count, median, 95th percentile and maximum; an empty list leaves
 * them at zero.
 */
#include "bench/play_latency_summary.h"

#include <algorithm>
#include <cmath>

namespace sorvetil::bench {

double LatencySummary::Percentile(std::vector<double> samples, double percent) {
  if (samples.empty())
    return 0;
  // The rank counts from 1, the index from 0: 5 samples at 95 percent give ceil(4.75) = 5, index
  // 4.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(samples.size()));
  const size_t index = rank < 1 ? 0 : std::min(samples.size() - 1, static_cast<size_t>(rank) - 1);
  // Puts only the wanted element in its sorted place, reordering the by-value copy and not the
  // caller's list.
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(index), samples.end());
  return samples[index];
}

LatencySummary LatencySummary::Of(const std::vector<double>& samples_ms) {
  LatencySummary summary;
  summary.count = samples_ms.size();
  if (samples_ms.empty())
    return summary;
  summary.median_ms = Percentile(samples_ms, 50);
  summary.p95_ms = Percentile(samples_ms, 95);
  summary.max_ms = *std::max_element(samples_ms.begin(), samples_ms.end());
  return summary;
}

}  // namespace sorvetil::bench
