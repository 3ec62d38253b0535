/*
 * Keeps the protocol while the flag is clear; otherwise TCP follows only UDP, from the third
 * reconnect on.
 */
#include "engine/sessions/upload/reconnect_protocol.h"

#include "engine/sessions/upload/network_proto.h"

namespace ostrel {

int ChooseReconnectProtocol(int protocol, int reconnect_count, bool network_changed) {
  if (!network_changed) return protocol;
  if (protocol == kNetworkProtoUdp && reconnect_count > 2) return kNetworkProtoTcp;
  return kNetworkProtoUdp;
}

}  // namespace ostrel
