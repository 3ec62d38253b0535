// The real clock of the relay: CLOCK_MONOTONIC, so that wall-clock steps never release held
// packets early or late.
#ifndef TESTING_NETEM_PROXY_MONOTONIC_CLOCK_H_
#define TESTING_NETEM_PROXY_MONOTONIC_CLOCK_H_

#include "testing/netem_proxy/clock.h"

namespace sorvetil::netem {

class MonotonicClock : public Clock {
 public:
  int64_t NowMicros() const override;
};

// Milliseconds on the same clock, for the deadlines of bounded waits.
int64_t MonotonicNowMs();

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_MONOTONIC_CLOCK_H_
