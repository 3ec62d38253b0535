// Engine relay: the proxy stands between a publisher's send transport and a player's receive
// transport. The publisher speaks the publish commands and the player the play commands, with
// the same body layout (16-byte stream id, then one RTP or RTCP packet), so only the command
// field changes: forward 502 -> 602 and 503 -> 603, reverse 603 -> 503. Everything else
// passes unchanged.
#ifndef TESTING_NETEM_PROXY_ENGINE_COMMAND_REWRITE_H_
#define TESTING_NETEM_PROXY_ENGINE_COMMAND_REWRITE_H_

#include <cstddef>
#include <cstdint>

#include "testing/netem_proxy/direction.h"

namespace sorvetil::netem {

// Rewrites the command of the control packet in `bytes` crossing in `direction`, in place.
// True when it changed.
bool rewrite_engine_command(Direction direction, uint8_t* bytes, size_t size);

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_ENGINE_COMMAND_REWRITE_H_
