/*
 * Runs a two-state loss chain: one draw against the current state's loss probability decides the
 * packet, and a second decides whether the state flips for the next one.
 */
#include "testing/netem_proxy/gilbert_elliott_loss.h"

namespace sorvetil::netem {

GilbertElliottLoss::GilbertElliottLoss(const GilbertElliottSettings& settings)
    : settings_(settings) {}

bool GilbertElliottLoss::NextLost(RandomSource* random) {
  bool lost = random->Uniform() < (bad_ ? settings_.loss_in_bad : settings_.loss_in_good);
  double move = bad_ ? settings_.p_bad_to_good : settings_.p_good_to_bad;
  if (random->Uniform() < move) bad_ = !bad_;
  return lost;
}

}  // namespace sorvetil::netem
