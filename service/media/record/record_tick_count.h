// The milliseconds since the system started, cut to a signed 32-bit count as the recordings
// are named by it: from 2^31 ms (about 24.8 days) on the count is negative.
#ifndef SERVICE_MEDIA_RECORD_RECORD_TICK_COUNT_H_
#define SERVICE_MEDIA_RECORD_RECORD_TICK_COUNT_H_

#include <cstdint>

namespace media {

// Counts time spent suspended too, as the name's count always has.
int32_t RecordTickCount();

// The low 32 bits of a millisecond count, read as signed.
int32_t TickCountFromMilliseconds(uint64_t milliseconds);

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_RECORD_TICK_COUNT_H_
