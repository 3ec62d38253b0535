// The transport a session connects over, as hosts choose it.
#ifndef ENGINE_SESSIONS_UPLOAD_NETWORK_PROTO_H_
#define ENGINE_SESSIONS_UPLOAD_NETWORK_PROTO_H_

#include <cstdint>

namespace ostrel {

// Sessions open a TCP channel for kNetworkProtoTcp and a UDP channel for any other value;
// reports name any other value "AUTO".
enum NetworkProto : int32_t {
  kNetworkProtoTcp = 1,
  kNetworkProtoUdp = 2,
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_NETWORK_PROTO_H_
