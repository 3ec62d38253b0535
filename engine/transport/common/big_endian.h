// Big-endian loads and stores for the control packet codecs. Callers bound every access by the
// bytes they hold.
#ifndef ENGINE_TRANSPORT_COMMON_BIG_ENDIAN_H_
#define ENGINE_TRANSPORT_COMMON_BIG_ENDIAN_H_

#include <cstdint>

namespace ostrel {

inline uint16_t load_be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Each store returns the position after the bytes written.
inline uint8_t* store_be16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
  return p + 2;
}

inline uint8_t* store_be32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return p + 4;
}

inline uint8_t* store_be64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return p + 8;
}

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_BIG_ENDIAN_H_
