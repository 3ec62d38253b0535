// The audio and video stream identifiers the live start-up draws at every capture start: a
// first 15-bit value shifted left by (a second value + 16) mod 32 bits, as a 32-bit value,
// drawn again until it is non-zero and differs from the values it must avoid.
#ifndef SERVICE_MEDIA_LIVE_STREAM_IDENTIFIER_H_
#define SERVICE_MEDIA_LIVE_STREAM_IDENTIFIER_H_

#include <cstdint>
#include <functional>

namespace media {

inline constexpr int kRandom15Max = 32767;

// A source of values in 0..kRandom15Max.
using Random15Source = std::function<int()>;

// The project's random source for the service: the base kit's kernel-backed generator cut to
// 15 bits. It needs no seeding, so draws made in one second differ.
int KernelRandom15();

uint32_t DrawStreamIdentifier(const Random15Source& random, uint32_t avoid_first,
                              uint32_t avoid_second);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_STREAM_IDENTIFIER_H_
