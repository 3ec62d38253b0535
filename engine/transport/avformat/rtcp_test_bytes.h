// Test helpers: byte fixtures written as hex text, and hex dumps for failure messages.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_TEST_BYTES_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_TEST_BYTES_H_

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace avformat {

// "80 c8 00 06" or "80c80006": spaces, dots and line breaks are ignored.
inline std::vector<uint8_t> HexBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  // The first digit of a pair waits here; -1 means none is pending.
  int high = -1;
  for (char c : text) {
    // A '|' is skipped too. The casts matter because the ctype functions are undefined for
    // negative char values. Separators may even split a pair, since the pending digit is kept: "8
    // 0" gives 0x80.
    if (std::isspace(static_cast<unsigned char>(c)) || c == '.' || c == '|')
      continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw std::invalid_argument(text);
    const int nibble = std::isdigit(static_cast<unsigned char>(c))
                           ? c - '0'
                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  // An odd number of digits leaves half a byte over, which is refused rather than dropped.
  if (high >= 0)
    throw std::invalid_argument(text);
  return bytes;
}

inline std::string ToHex(const uint8_t* bytes, size_t length) {
  std::string text;
  // Room for a space, two digits and the terminating NUL; the first byte is written without the
  // space.
  char pair[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), i == 0 ? "%02x" : " %02x", bytes[i]);
    text += pair;
  }
  return text;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_TEST_BYTES_H_
