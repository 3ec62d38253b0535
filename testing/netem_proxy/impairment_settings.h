// What the proxy does to the packets of one direction: which loss model drops them, how long
// the survivors are held, and which share of them is held back long enough to arrive out of
// order.
#ifndef TESTING_NETEM_PROXY_IMPAIRMENT_SETTINGS_H_
#define TESTING_NETEM_PROXY_IMPAIRMENT_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace sorvetil::netem {

enum class LossModel {
  kNone,
  kBernoulli,       // each packet lost on its own with one probability
  kGilbertElliott,  // a two-state chain: losses come in bursts
};

// The two-state burst-loss chain. Each packet is first lost or kept with the loss probability
// of the current state, then the chain moves with the transition probability of that state.
struct GilbertElliottSettings {
  // The simple Gilbert form with an overall loss rate and a mean burst length: no loss in the
  // good state, every packet lost in the bad state, so a burst is one stay in the bad state and
  // its length is geometric with mean 1 / p(bad->good). nullopt when no chain has these
  // figures: the rate must lie in [0, 1), the mean burst be at least 1 packet, and the derived
  // p(good->bad) = L / (B (1 - L)) not exceed 1.
  static std::optional<GilbertElliottSettings> FromLossAndBurst(double loss_rate,
                                                                double mean_burst_length);

  // The long-run share of lost packets.
  double StationaryLossRate() const;

  double p_good_to_bad = 0.0;
  double p_bad_to_good = 1.0;
  double loss_in_good = 0.0;
  double loss_in_bad = 1.0;
};

enum class JitterDistribution {
  kUniform,  // evenly over [-jitter, +jitter]
  kNormal,   // normal with deviation jitter / 2, redrawn when beyond +-jitter
};

struct ImpairmentSettings {
  // Empty when every value is usable; otherwise the reason, naming the first bad value.
  std::string Validate() const;

  LossModel loss_model = LossModel::kNone;
  double loss_probability = 0.0;  // kBernoulli
  GilbertElliottSettings gilbert_elliott;  // kGilbertElliott

  int64_t delay_us = 0;
  int64_t jitter_us = 0;
  JitterDistribution jitter_distribution = JitterDistribution::kUniform;

  // Share of the kept packets held back by reorder_delay_us on top of their delay.
  double reorder_share = 0.0;
  int64_t reorder_delay_us = 10000;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_IMPAIRMENT_SETTINGS_H_
