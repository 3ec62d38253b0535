// Per-direction packet counts, printed on standard output when the proxy ends:
//   counters fwd received=300 dropped=91 delayed=0 reordered=0 forwarded=209
// received: packets that arrived; dropped: lost by the impairment; delayed: held in the timer
// heap for any time (delay, jitter or reordering); reordered: of those, held back to be
// overtaken; forwarded: handed to the outgoing socket.
#ifndef TESTING_NETEM_PROXY_RELAY_COUNTERS_H_
#define TESTING_NETEM_PROXY_RELAY_COUNTERS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "testing/netem_proxy/direction.h"

namespace sorvetil::netem {

struct DirectionCounters {
  uint64_t received = 0;
  uint64_t dropped = 0;
  uint64_t delayed = 0;
  uint64_t reordered = 0;
  uint64_t forwarded = 0;
};

// The counter line, without the line end.
std::string FormatCounters(Direction direction, const DirectionCounters& counters);
// Reads a counter line of `direction` back; nullopt for any other line.
std::optional<DirectionCounters> ParseCounters(Direction direction, const std::string& line);

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_RELAY_COUNTERS_H_
