#include "engine/transport/common/stream_id.h"

#include <cstring>
#include <limits>

#include "engine/transport/util/hex_digit.h"

namespace ostrel {
namespace {

// The blanks atoi skips in the C locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading (leading blanks, an optional sign, digits up to the first non-digit, 0 without
// digits), but saturating at the int32 limits instead of overflowing. `text` need not end in a
// zero, so the reading is bounded by its length.
int32_t ParseClampedDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude; one past INT32_MAX is the magnitude of INT32_MIN.
  constexpr int64_t kMaxMagnitude = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kMaxMagnitude)
      magnitude = kMaxMagnitude;  // keeps reading digits without overflowing
  }
  if (negative)
    return static_cast<int32_t>(-magnitude);
  if (magnitude > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(magnitude);
}

}  // namespace

int StreamId::FromString(std::string_view text) {
  std::memset(bytes, 0, sizeof(bytes));
  if (text.size() == kHexLength) {
    for (size_t pair = 0; pair < kSize; ++pair) {
      int high = HexDigitValue(text[2 * pair]);
      int low = HexDigitValue(text[2 * pair + 1]);
      // Such a text is not rejected; a pair that is not two hex digits gives the byte 0 so the
      // result stays defined.
      if (high < 0 || low < 0)
        continue;
      bytes[kSize - 1 - pair] = static_cast<uint8_t>(high << 4 | low);
    }
    return 0;
  }
  uint32_t value = static_cast<uint32_t>(ParseClampedDecimal(text));
  for (size_t i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return 0;
}

char* StreamId::ToHex(char* out) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t pair = 0; pair < kSize; ++pair) {
    uint8_t byte = bytes[kSize - 1 - pair];
    out[2 * pair] = kDigits[byte >> 4];
    out[2 * pair + 1] = kDigits[byte & 0x0F];
  }
  out[kHexLength] = '\0';
  return out;
}

std::string StreamId::ToString() const {
  char hex[kHexLength + 1];
  return std::string(ToHex(hex), kHexLength);
}

}  // namespace ostrel
