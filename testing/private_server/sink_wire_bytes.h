// Big-endian reads of the private protocol's and FLV's integer fields, shared by the sink's
// framer, session and tag walker.
#ifndef TESTING_PRIVATE_SERVER_SINK_WIRE_BYTES_H_
#define TESTING_PRIVATE_SERVER_SINK_WIRE_BYTES_H_

#include <cstdint>

namespace sorvetil::private_server {

inline uint32_t ReadU24(const uint8_t* at) {
  return (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | at[2];
}

inline uint32_t ReadU32(const uint8_t* at) { return (uint32_t{at[0]} << 24) | ReadU24(at + 1); }

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_SINK_WIRE_BYTES_H_
