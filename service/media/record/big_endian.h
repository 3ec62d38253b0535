// Big-endian fields, as AMF0 and FLV lay out every multi-byte integer and number.
#ifndef SERVICE_MEDIA_RECORD_BIG_ENDIAN_H_
#define SERVICE_MEDIA_RECORD_BIG_ENDIAN_H_

#include <cstdint>
#include <cstring>

namespace media {

// Writes the low `bytes` bytes of `value`, most significant first, and answers `bytes`.
inline size_t WriteBigEndian(uint8_t* destination, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    destination[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  return bytes;
}

// The eight bytes of an IEEE double, most significant first.
inline size_t WriteBigEndianDouble(uint8_t* destination, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return WriteBigEndian(destination, bits, sizeof(bits));
}

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_BIG_ENDIAN_H_
