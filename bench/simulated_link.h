// netem_proxy's impairment on a simulated clock: the proxy's own per-direction loss, delay and
// reordering core (Impairment), its timer heap (DelayLine) and its engine command rewrite,
// configured from the proxy's command line, without its sockets and its poll loop. For one
// seed and one arrival sequence it loses and delays exactly the packets the proxy program
// would, so minutes of media run in seconds and every run repeats.
#ifndef BENCH_SIMULATED_LINK_H_
#define BENCH_SIMULATED_LINK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/netem_proxy/delay_line.h"
#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/impairment.h"
#include "testing/netem_proxy/proxy_options.h"
#include "testing/netem_proxy/relay_counters.h"

namespace sorvetil::bench {

class SimulatedLink {
 public:
  // `proxy_flags` are netem_proxy's impairment flags and --seed; the engine rewrite is always
  // on. Null, with the proxy's reason in `error`, for flags the proxy would refuse.
  static std::unique_ptr<SimulatedLink> Create(const std::vector<std::string>& proxy_flags,
                                               std::string* error);

  // A packet enters the link in `direction` at `now_us`: dropped, held, or due at once.
  void Send(netem::Direction direction, const uint8_t* bytes, size_t size, int64_t now_us);
  // The packets due at `now_us`, earliest first (rewritten as the proxy rewrites them).
  std::vector<netem::HeldPacket> TakeDue(int64_t now_us);
  bool idle() const { return held_.empty(); }

  const netem::DirectionCounters& counters(netem::Direction direction) const {
    return counters_[netem::DirectionIndex(direction)];
  }

 private:
  explicit SimulatedLink(const netem::ProxyOptions& options);

  netem::Impairment impairments_[netem::kDirectionCount];
  netem::DirectionCounters counters_[netem::kDirectionCount];
  netem::DelayLine held_;
};

}  // namespace sorvetil::bench

#endif  // BENCH_SIMULATED_LINK_H_
