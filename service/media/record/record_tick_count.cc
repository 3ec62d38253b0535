/*
 * Takes the whole milliseconds of the boot-time clock and narrows them to a signed count.
 */
#include "service/media/record/record_tick_count.h"

#include <time.h>

namespace media {

int32_t TickCountFromMilliseconds(uint64_t milliseconds) {
  // 2^31 becomes -2147483648, and 2^32 starts again at 0.
  return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

int32_t RecordTickCount() {
  timespec now = {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return TickCountFromMilliseconds(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                   static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace media
