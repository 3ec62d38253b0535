// The state of one Gilbert-Elliott burst-loss chain. It starts in the good state.
#ifndef TESTING_NETEM_PROXY_GILBERT_ELLIOTT_LOSS_H_
#define TESTING_NETEM_PROXY_GILBERT_ELLIOTT_LOSS_H_

#include "testing/netem_proxy/impairment_settings.h"
#include "testing/netem_proxy/random_source.h"

namespace sorvetil::netem {

class GilbertElliottLoss {
 public:
  explicit GilbertElliottLoss(const GilbertElliottSettings& settings);

  // Decides the next packet (true: lost), then moves the chain. Takes exactly two values from
  // `random`.
  bool NextLost(RandomSource* random);

  bool in_bad_state() const { return bad_; }

 private:
  GilbertElliottSettings settings_;
  bool bad_ = false;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_GILBERT_ELLIOTT_LOSS_H_
