#include "engine/transport/rtp_trans/fec_payload_xor.h"

#include <algorithm>
#include <cstring>

namespace ostrel {
namespace {

// GCC and clang both lower this to one SSE2 register; memcpy in and out keeps the loads and
// stores unaligned-safe (packets sit at any offset of their buffers) and free of aliasing
// trouble, and compiles to plain movdqu.
typedef uint64_t Vector128 __attribute__((vector_size(16)));

inline void XorVector(uint8_t* destination, const uint8_t* source) {
  Vector128 d;
  Vector128 s;
  std::memcpy(&d, destination, sizeof(d));
  std::memcpy(&s, source, sizeof(s));
  d ^= s;
  std::memcpy(destination, &d, sizeof(d));
}

}  // namespace

void XorBytesInto(uint8_t* destination, const uint8_t* source, size_t length) {
  size_t at = 0;
  // Four vectors per turn: independent loads keep the pipeline busy.
  for (; at + 64 <= length; at += 64) {
    XorVector(destination + at, source + at);
    XorVector(destination + at + 16, source + at + 16);
    XorVector(destination + at + 32, source + at + 32);
    XorVector(destination + at + 48, source + at + 48);
  }
  for (; at + 16 <= length; at += 16)
    XorVector(destination + at, source + at);
  if (at + 8 <= length) {
    uint64_t d;
    uint64_t s;
    std::memcpy(&d, destination + at, sizeof(d));
    std::memcpy(&s, source + at, sizeof(s));
    d ^= s;
    std::memcpy(destination + at, &d, sizeof(d));
    at += 8;
  }
  if (at < length) {
    // The last 1-7 bytes as one partial word: neither range is read or written beyond its end.
    const size_t rest = length - at;
    uint64_t d = 0;
    uint64_t s = 0;
    std::memcpy(&d, destination + at, rest);
    std::memcpy(&s, source + at, rest);
    d ^= s;
    std::memcpy(destination + at, &d, rest);
  }
}

void FecPayloadXor::Add(const uint8_t* payload, size_t length) {
  const size_t overlap = std::min(length, extent_);
  XorBytesInto(output_, payload, overlap);
  if (length > extent_) {
    std::memcpy(output_ + extent_, payload + extent_, length - extent_);
    extent_ = length;
  }
}

}  // namespace ostrel
