// Order and age of 16-bit RTP sequence numbers, which wrap: a is newer than b when they differ
// and (a - b) mod 65536 is below 32768. Everything in the engine that orders or ages
// sequence numbers goes through these, so both sides agree on one rule.
#ifndef ENGINE_TRANSPORT_COMMON_RTP_SEQUENCE_ORDER_H_
#define ENGINE_TRANSPORT_COMMON_RTP_SEQUENCE_ORDER_H_

#include <cstdint>

namespace ostrel {

inline bool IsNewerRtpSequence(uint16_t a, uint16_t b) {
  return a != b && static_cast<uint16_t>(a - b) < 0x8000;
}

inline bool IsOlderRtpSequence(uint16_t a, uint16_t b) { return IsNewerRtpSequence(b, a); }

// How far `sequence` lies behind `newest`, modulo 65536.
inline uint16_t RtpSequenceAge(uint16_t newest, uint16_t sequence) {
  return static_cast<uint16_t>(newest - sequence);
}

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_RTP_SEQUENCE_ORDER_H_
