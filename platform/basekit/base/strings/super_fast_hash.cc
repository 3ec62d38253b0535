/*
 * Mixes four bytes per round into a 32-bit state seeded with the length, folds in up to three
 * remaining bytes, and scrambles the result with closing shifts.
 */
#include "base/strings/super_fast_hash.h"

namespace base {

namespace {

// Assembling the value from single bytes, low one first, gives the same hash on machines of either
// byte order and needs no alignment.
uint32_t Read16(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Byte 0xFF becomes 0xFFFFFFFF, so adding it subtracts 1 modulo 2^32. Tails of one and three bytes
// use this for their last byte; a two-byte tail is read unsigned.
uint32_t SignedByte(unsigned char c) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

}  // namespace

uint32_t SuperFastHash(const char* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  uint32_t hash = static_cast<uint32_t>(length);
  size_t remainder = length & 3;
  for (size_t blocks = length >> 2; blocks > 0; --blocks, p += 4) {
    hash += Read16(p);
    uint32_t tmp = (Read16(p + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    hash += hash >> 11;
  }
  switch (remainder) {
    case 3:
      hash += Read16(p);
      hash ^= hash << 16;
      hash ^= SignedByte(p[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += Read16(p);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += SignedByte(p[0]);
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

}  // namespace base
