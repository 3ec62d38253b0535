// The five transport settings a log-level or remote-settings answer may change, for the tests
// of both: each with its field and the highest value it is held to (written out here, so that
// a wrong entry of the engine's table shows).
#ifndef ENGINE_TRANSPORT_SDK_TRANSPORT_KEY_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_SDK_TRANSPORT_KEY_TEST_SUPPORT_H_

#include <cstdint>
#include <ostream>

#include "engine/transport/sdk/sdk_interface.h"

namespace ostrel {
namespace transport_key_testing {

struct TransportKey {
  const char* name;
  uint32_t rtcTransportConfig::*field;
  uint32_t highest;
};

inline constexpr TransportKey kTransportKeys[] = {
    {"max_nacklst_size", &rtcTransportConfig::max_nacklst_size, 3000},
    {"max_packet_age", &rtcTransportConfig::max_packet_age, 32767},
    {"fec_rtp_count", &rtcTransportConfig::fec_rtp_count, 24},
    {"fec_interleave_package_val", &rtcTransportConfig::fec_interleave_package_val, 23},
    {"keyframe_redundancy", &rtcTransportConfig::keyframe_redundancy, 3},
};

// Failures name the key rather than dumping its bytes.
inline void PrintTo(const TransportKey& key, std::ostream* os) {
  *os << key.name;
}

}  // namespace transport_key_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_TRANSPORT_KEY_TEST_SUPPORT_H_
