/*
 * Recognises a packet by its header and extension fields, and only then overwrites the extension's
 * last four bytes with the time.
 */
#include "engine/sessions/upload/video_wall_clock_stamp.h"

namespace ostrel {
namespace {

constexpr size_t kFixedHeaderSize = 12;
// 12 bytes of fixed header, 4 of extension header and 3 words of 4 bytes make 28.
constexpr size_t kVideoExtensionEnd = 28;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint16_t kVideoExtensionWords = 3;

void PutLittleEndian16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

bool HasEngineVideoExtension(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length < kVideoExtensionEnd) return false;
  // Each CSRC would push the extension 4 bytes further, so the fixed offsets below hold only for a
  // count of 0.
  if ((packet[0] & kExtensionBit) == 0 || (packet[0] & kCsrcCountMask) != 0) return false;
  const uint16_t profile = static_cast<uint16_t>(packet[kFixedHeaderSize] << 8 |
                                                 packet[kFixedHeaderSize + 1]);
  const uint16_t words = static_cast<uint16_t>(packet[kFixedHeaderSize + 2] << 8 |
                                               packet[kFixedHeaderSize + 3]);
  return profile == 0 && words == kVideoExtensionWords;
}

bool StampWallClock(uint8_t* packet, size_t length, int64_t wall_ms) {
  if (!HasEngineVideoExtension(packet, length)) return false;
  // 1700012343456 / 10000 is 170001234, which leaves 1234; both halves together repeat every
  // 100,000,000 ms, about 27.8 hours.
  PutLittleEndian16(packet + 24, static_cast<uint16_t>((wall_ms / 10000) % 10000));
  PutLittleEndian16(packet + 26, static_cast<uint16_t>(wall_ms % 10000));
  return true;
}

}  // namespace ostrel
