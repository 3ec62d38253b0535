/*
 * Decides packet by packet whether it is lost and when it leaves. Admit asks the loss model first,
 * then adds delay and jitter, and then either holds the packet back or queues it behind the last
 * in-order release. The random streams and that release time carry over between calls, so packets
 * must be admitted in arrival order.
 */
#include "testing/netem_proxy/impairment.h"

#include <algorithm>
#include <cmath>

namespace sorvetil::netem {

namespace {

// A normal draw beyond +-jitter is redrawn; at deviation jitter / 2 one draw in twenty is, so
// this many tries practically never run out (the last one is clamped).
constexpr int kNormalDrawTries = 16;

// Forward gets streams 0 to 2 and reverse 3 to 5, so no two uses share a stream number.
uint32_t StreamFor(Direction direction, uint32_t kind) {
  return static_cast<uint32_t>(DirectionIndex(direction)) * 3 + kind;
}

}  // namespace

Impairment::Impairment(const ImpairmentSettings& settings, uint32_t seed, Direction direction)
    : settings_(settings),
      loss_random_(seed, StreamFor(direction, 0)),
      delay_random_(seed, StreamFor(direction, 1)),
      reorder_random_(seed, StreamFor(direction, 2)),
      burst_loss_(settings.gilbert_elliott) {}

ImpairmentVerdict Impairment::Admit(int64_t arrival_us) {
  ImpairmentVerdict verdict;
  if (NextLost()) {
    verdict.lost = true;
    return verdict;
  }
  int64_t delayed = arrival_us + NextDelayUs();
  // This path returns without touching in_order_release_us_; otherwise later packets would wait
  // for the held one and could not overtake it.
  if (settings_.reorder_share > 0.0 && reorder_random_.Uniform() < settings_.reorder_share) {
    verdict.held_back = true;
    verdict.release_us = delayed + settings_.reorder_delay_us;
    return verdict;
  }
  // With arrivals at 0 and 1000 and delays of 5000 and 2000, the second packet would leave at 3000
  // but waits until 5000.
  in_order_release_us_ = std::max(in_order_release_us_, delayed);
  verdict.release_us = in_order_release_us_;
  return verdict;
}

bool Impairment::NextLost() {
  switch (settings_.loss_model) {
    case LossModel::kNone:
      return false;
    case LossModel::kBernoulli:
      return loss_random_.Uniform() < settings_.loss_probability;
    case LossModel::kGilbertElliott:
      return burst_loss_.NextLost(&loss_random_);
  }
  return false;
}

int64_t Impairment::NextDelayUs() {
  if (settings_.jitter_us == 0) return settings_.delay_us;
  // Jitter may be larger than the delay: 2000 with an offset of -5000 gives 0, not a release
  // before arrival.
  return std::max<int64_t>(0, settings_.delay_us + NextJitterUs());
}

int64_t Impairment::NextJitterUs() {
  double jitter = static_cast<double>(settings_.jitter_us);
  if (settings_.jitter_distribution == JitterDistribution::kUniform)
    return std::llround((2.0 * delay_random_.Uniform() - 1.0) * jitter);
  double offset = 0.0;
  for (int attempt = 0; attempt < kNormalDrawTries; ++attempt) {
    offset = delay_random_.StandardNormal() * jitter / 2.0;
    if (std::fabs(offset) <= jitter) break;
  }
  return std::llround(std::clamp(offset, -jitter, jitter));
}

}  // namespace sorvetil::netem
