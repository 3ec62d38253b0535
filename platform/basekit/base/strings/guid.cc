/*
 * Draws 128 random bits, overwrites the six that mark a version 4 GUID, and prints them as
 * dash-separated hexadecimal. The checker looks at shape alone, so it accepts other versions and
 * lower case too.
 */
#include "base/strings/guid.h"

#include <cstdint>

#include "base/process/rand_util.h"
#include "base/strings/stringprintf.h"

namespace base {

std::string GenerateGUID() {
  uint64_t bytes[2] = {RandUint64(), RandUint64()};
  // Version 4 in the high nibble of the third group, the RFC 4122 variant in the fourth.
  bytes[0] = (bytes[0] & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  // Clearing the top two bits and setting the highest leaves binary 10, so the fourth group starts
  // with 8, 9, A or B.
  bytes[1] = (bytes[1] & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return StringPrintf("%08X-%04X-%04X-%04X-%012llX",
                      static_cast<unsigned>(bytes[0] >> 32),
                      static_cast<unsigned>((bytes[0] >> 16) & 0xFFFF),
                      static_cast<unsigned>(bytes[0] & 0xFFFF),
                      static_cast<unsigned>(bytes[1] >> 48),
                      static_cast<unsigned long long>(bytes[1] & 0xFFFFFFFFFFFFULL));
}

bool IsValidGUID(StringPiece guid) {
  if (guid.size() != 36) return false;
  for (size_t i = 0; i < guid.size(); ++i) {
    char c = guid[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these indexes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                 (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace base
