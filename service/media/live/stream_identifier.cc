/*
 * Makes random non-zero 32-bit identifiers, taking two source values per try until neither
 * excluded value is hit.
 */
#include "service/media/live/stream_identifier.h"

#include "base/process/rand_util.h"

namespace media {

int KernelRandom15() { return base::RandInt(0, kRandom15Max); }

uint32_t DrawStreamIdentifier(const Random15Source& random, uint32_t avoid_first,
                              uint32_t avoid_second) {
  for (;;) {
    const uint32_t value = static_cast<uint32_t>(random() & kRandom15Max);
    const uint32_t shift = static_cast<uint32_t>((random() + 16) % 32);
    // High bits fall off: 2 shifted by 31 leaves 0, which forces another try.
    const uint32_t identifier = value << shift;
    if (identifier != 0 && identifier != avoid_first && identifier != avoid_second)
      return identifier;
  }
}

}  // namespace media
