// The wall-clock stamp a publisher puts into some of its video packets, so that the media
// servers can measure the delay from the publisher. The stamp field lies in the engine's own
// video header extension (bytes 24-27 of the packet), so only packets that carry that
// extension are touched: a packet without it has media data there.
#ifndef ENGINE_SESSIONS_UPLOAD_VIDEO_WALL_CLOCK_STAMP_H_
#define ENGINE_SESSIONS_UPLOAD_VIDEO_WALL_CLOCK_STAMP_H_

#include <cstddef>
#include <cstdint>

namespace ostrel {

// Whether the packet starts with a fixed RTP header without CSRCs and with the extension bit,
// followed by the engine's video extension (profile field 0, three words) in whole.
bool HasEngineVideoExtension(const uint8_t* packet, size_t length);

// Writes `wall_ms` (ms since 1970) as bytes 24-25 = (wall_ms / 10000) mod 10000 and bytes
// 26-27 = wall_ms mod 10000, each u16 little-endian, when the packet has the extension.
// Returns whether it wrote.
bool StampWallClock(uint8_t* packet, size_t length, int64_t wall_ms);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_VIDEO_WALL_CLOCK_STAMP_H_
