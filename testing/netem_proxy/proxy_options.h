// The command line of netem_proxy. Impairment flags apply to both directions; with the prefix
// "fwd-" or "rev-" (--fwd-loss, --rev-delay-ms) only to that one. Flags are applied in order,
// so a later flag overrides an earlier one for the directions it names. README.md lists them.
#ifndef TESTING_NETEM_PROXY_PROXY_OPTIONS_H_
#define TESTING_NETEM_PROXY_PROXY_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/impairment_settings.h"

namespace sorvetil::netem {

enum class RelayMode {
  kUdp,        // one datagram is one packet
  kFramedTcp,  // the byte stream is cut into control packets
};

struct ProxyOptions {
  const ImpairmentSettings& impairment(Direction direction) const {
    return impairments[DirectionIndex(direction)];
  }

  RelayMode mode = RelayMode::kUdp;
  uint16_t listen_port = 0;  // 0: any free port, announced on standard output
  uint16_t target_port = 0;
  bool engine_rewrite = false;
  uint32_t seed = 1;
  std::string drop_log_path;  // empty: standard error
  double max_seconds = 600.0;
  uint64_t max_packets = 0;  // 0: no limit
  bool show_help = false;
  ImpairmentSettings impairments[kDirectionCount];
};

// Parses the arguments after the program name. nullopt, with the reason in `error`, for an
// unknown flag, a missing or bad value, or settings that contradict each other.
std::optional<ProxyOptions> ParseProxyOptions(const std::vector<std::string>& args,
                                              std::string* error);

// The flag summary printed by --help and after a bad command line.
const char* ProxyUsage();

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_PROXY_OPTIONS_H_
