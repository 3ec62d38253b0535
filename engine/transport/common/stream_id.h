// The id of a published stream: one 128-bit number kept least significant byte first. Packets
// carry the 16 bytes in this storage order, so the first two hex digits of the text form are the
// last byte on the wire.
#ifndef ENGINE_TRANSPORT_COMMON_STREAM_ID_H_
#define ENGINE_TRANSPORT_COMMON_STREAM_ID_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

struct StreamId {
  static constexpr size_t kSize = 16;
  // Length of the hex text form, without its terminating zero.
  static constexpr size_t kHexLength = 2 * kSize;

  // Reads either text form and always returns 0:
  // - exactly 32 characters: 16 pairs of hex digits (either case), the first pair being byte 15;
  // - any other length: a signed decimal number as atoi reads it, clamped to the signed 32-bit
  //   range, stored little-endian in bytes 0-3 with bytes 4-15 zero.
  int FromString(std::string_view text);
  // Writes the 32 lower-case hex digits (byte 15 first) and a terminating zero into `out`, which
  // holds at least kHexLength + 1 bytes, and returns `out`.
  char* ToHex(char* out) const;
  // The hex text form; every log line, report and URL that shows a stream id uses it.
  std::string ToString() const;

  friend bool operator==(const StreamId&, const StreamId&) = default;

  uint8_t bytes[kSize] = {};
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_STREAM_ID_H_
