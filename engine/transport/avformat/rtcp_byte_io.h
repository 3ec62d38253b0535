// Big-endian field access for RTCP, the byte order of every multi-byte field on the wire.
// Callers check the room before every call.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_BYTE_IO_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_BYTE_IO_H_

#include <cstdint>

namespace avformat {

inline void rtcp_write_u16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

inline void rtcp_write_u24(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
}

inline void rtcp_write_u32(uint8_t* out, uint32_t value) {
  rtcp_write_u16(out, static_cast<uint16_t>(value >> 16));
  rtcp_write_u16(out + 2, static_cast<uint16_t>(value));
}

inline uint16_t rtcp_read_u16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

inline uint32_t rtcp_read_u24(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
}

inline uint32_t rtcp_read_u32(const uint8_t* in) {
  return static_cast<uint32_t>(rtcp_read_u16(in)) << 16 | rtcp_read_u16(in + 2);
}

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_BYTE_IO_H_
