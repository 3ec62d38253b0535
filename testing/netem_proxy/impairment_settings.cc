/*
 * Derives burst-loss chains from a loss rate and mean burst length, computes a chain's long-run
 * loss, and checks settings before use.
 */
#include "testing/netem_proxy/impairment_settings.h"

#include <cmath>

namespace sorvetil::netem {

namespace {

bool IsProbability(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

}  // namespace

std::optional<GilbertElliottSettings> GilbertElliottSettings::FromLossAndBurst(
    double loss_rate, double mean_burst_length) {
  // A rate of 1 is refused because the formula below divides by 1 - loss_rate.
  if (!std::isfinite(loss_rate) || loss_rate < 0.0 || loss_rate >= 1.0) return std::nullopt;
  if (!std::isfinite(mean_burst_length) || mean_burst_length < 1.0) return std::nullopt;
  GilbertElliottSettings settings;
  settings.loss_in_good = 0.0;
  settings.loss_in_bad = 1.0;
  settings.p_bad_to_good = 1.0 / mean_burst_length;
  // Stationary share of the bad state p / (p + r) set equal to the loss rate L.
  settings.p_good_to_bad = loss_rate * settings.p_bad_to_good / (1.0 - loss_rate);
  // A rate of 0.2 with bursts of 4 gives 0.25 for leaving the bad state and 0.0625 for entering
  // it, a bad share of 0.0625 / 0.3125 = 0.2. A rate of 0.9 with bursts of 2 would need 4.5 and is
  // refused.
  if (settings.p_good_to_bad > 1.0) return std::nullopt;
  return settings;
}

double GilbertElliottSettings::StationaryLossRate() const {
  double moves = p_good_to_bad + p_bad_to_good;
  // A chain that never moves stays in the good state it starts in.
  if (moves <= 0.0) return loss_in_good;
  double bad_share = p_good_to_bad / moves;
  return bad_share * loss_in_bad + (1.0 - bad_share) * loss_in_good;
}

// Every field is checked whichever loss model is selected, so a bad burst value is refused even
// for kBernoulli.
std::string ImpairmentSettings::Validate() const {
  if (!IsProbability(loss_probability)) return "loss probability must lie in [0, 1]";
  const GilbertElliottSettings& ge = gilbert_elliott;
  if (!IsProbability(ge.p_good_to_bad) || !IsProbability(ge.p_bad_to_good) ||
      !IsProbability(ge.loss_in_good) || !IsProbability(ge.loss_in_bad)) {
    return "burst-loss probabilities must lie in [0, 1]";
  }
  if (delay_us < 0) return "delay must not be negative";
  if (jitter_us < 0) return "jitter must not be negative";
  if (!IsProbability(reorder_share)) return "reorder share must lie in [0, 1]";
  if (reorder_delay_us < 0) return "reorder delay must not be negative";
  return std::string();
}

}  // namespace sorvetil::netem
