// The impairment of one direction: for each packet, in arrival order, whether it is lost and
// when it leaves. Pure: the caller gives the arrival time, nothing here reads a clock or a
// socket, and the decisions depend only on the settings, the seed, the direction and the
// sequence of arrival times.
//
// Loss, delay and reordering draw from separate random streams, so for one seed the set of
// lost packets stays the same when only the delay or reordering settings change.
//
// Jitter alone never reorders: a kept packet never leaves before a kept packet that arrived
// earlier (it waits for it), unless it is one of the packets held back for reordering. Since
// the earlier packet arrived earlier, the wait never pushes a delay beyond delay + jitter.
#ifndef TESTING_NETEM_PROXY_IMPAIRMENT_H_
#define TESTING_NETEM_PROXY_IMPAIRMENT_H_

#include <cstdint>
#include <limits>

#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/gilbert_elliott_loss.h"
#include "testing/netem_proxy/impairment_settings.h"
#include "testing/netem_proxy/random_source.h"

namespace sorvetil::netem {

struct ImpairmentVerdict {
  bool lost = false;
  // When the packet leaves (only for a kept packet); equal to the arrival time without delay.
  int64_t release_us = 0;
  // Held back on top of its delay so that later packets overtake it.
  bool held_back = false;
};

class Impairment {
 public:
  // `settings` must have passed Validate().
  Impairment(const ImpairmentSettings& settings, uint32_t seed, Direction direction);

  // Decides the next packet, which arrived at `arrival_us`. Arrival times must not go back.
  ImpairmentVerdict Admit(int64_t arrival_us);

  const ImpairmentSettings& settings() const { return settings_; }

 private:
  bool NextLost();
  int64_t NextDelayUs();
  int64_t NextJitterUs();

  ImpairmentSettings settings_;
  RandomSource loss_random_;
  RandomSource delay_random_;
  RandomSource reorder_random_;
  GilbertElliottLoss burst_loss_;
  // Release time of the last kept packet that was not held back.
  int64_t in_order_release_us_ = std::numeric_limits<int64_t>::min();
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_IMPAIRMENT_H_
