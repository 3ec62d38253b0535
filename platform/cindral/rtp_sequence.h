// 16-bit RTP sequence numbers in wrap-around order, unwrapped onto a 64-bit line so that
// containers can order them.
#ifndef PLATFORM_CINDRAL_RTP_SEQUENCE_H_
#define PLATFORM_CINDRAL_RTP_SEQUENCE_H_

#include <cstdint>

namespace cindral {

// `sequence` placed on the unwrapped line nearest to `reference`: at most 32767 before it or
// 32768 after it.
inline int64_t UnwrapSequence(uint16_t sequence, int64_t reference) {
  const uint16_t delta = static_cast<uint16_t>(sequence - static_cast<uint16_t>(reference));
  return reference + static_cast<int16_t>(delta);
}

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_RTP_SEQUENCE_H_
