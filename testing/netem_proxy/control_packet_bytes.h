// Control packets as bytes, for the relay's tests: the 8-byte header with any version, command
// and total length, and packets joined into one stream.
#ifndef TESTING_NETEM_PROXY_CONTROL_PACKET_BYTES_H_
#define TESTING_NETEM_PROXY_CONTROL_PACKET_BYTES_H_

#include <cstdint>
#include <vector>

namespace sorvetil::netem {

using Bytes = std::vector<uint8_t>;

inline Bytes ControlHeader(uint8_t version, uint16_t command, uint32_t total) {
  return {0xFF,
          version,
          static_cast<uint8_t>(command >> 8),
          static_cast<uint8_t>(command),
          static_cast<uint8_t>(total >> 24),
          static_cast<uint8_t>(total >> 16),
          static_cast<uint8_t>(total >> 8),
          static_cast<uint8_t>(total)};
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_CONTROL_PACKET_BYTES_H_
