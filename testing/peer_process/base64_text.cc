/*
 * Turns bytes into padded base64 and back by collecting three bytes, or four characters, in one
 * integer and cutting it into pieces of six or eight bits. Both directions share one alphabet,
 * where a character's position is its value.
 */
#include "testing/peer_process/base64_text.h"

#include <cstdint>
#include <cstring>

namespace sorvetil::peer_process {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the uint8_t casts a signed char from 0x80 up would spread its sign over the higher
    // bits.
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                 (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // "f" is 0x66, so v is 0x660000; its top six-bit groups are 25 and 32, giving "Zg==".
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> Base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  size_t padding = 0;
  for (char c : text) {
    int value;
    if (c == '=') {
      ++padding;
      value = 0;
    } else {
      if (padding > 0) return std::nullopt;
      const char* found = std::strchr(kAlphabet, c);
      // strchr also finds the terminating zero, so a zero character needs its own test.
      if (c == '\0' || found == nullptr) return std::nullopt;
      value = static_cast<int>(found - kAlphabet);
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (padding > 2) return std::nullopt;
  // Padding was decoded as zero bits: "Zg==" yields three bytes, of which one stays.
  out.resize(out.size() - padding);
  return out;
}

}  // namespace sorvetil::peer_process
