/*
 * Draws 16 random bytes, marks them as a version 4 GUID and spells them out as dashed lower-case
 * hex.
 */
#include "platform/crash/dump_id.h"

#include <cstdint>

#include "platform/crash/system_calls.h"

namespace crash {

bool MakeDumpId(char (&id)[kDumpIdLength + 1]) {
  id[0] = '\0';
  std::uint8_t bytes[16];
  std::size_t got = 0;
  // The source may give fewer bytes than asked, so each call asks for the rest.
  while (got < sizeof(bytes)) {
    const ssize_t n = sys::GetRandom(bytes + got, sizeof(bytes) - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // the standard variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t out = 0;
  for (std::size_t i = 0; i < sizeof(bytes); ++i) {
    // 32 digits and four dashes make 36 characters, kDumpIdLength.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      id[out++] = '-';
    id[out++] = kHex[bytes[i] >> 4];
    id[out++] = kHex[bytes[i] & 0xf];
  }
  id[out] = '\0';
  return true;
}

}  // namespace crash
