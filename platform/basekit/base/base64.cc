/*
 * Converts bytes to base64 text and back by packing three bytes, or four characters of six bits,
 * into one 24-bit group. Both directions build their result in a local string and swap it in at
 * the end, so a refused decode leaves the output unchanged, and the input may view the output's
 * own bytes.
 */
#include "base/base64.h"

#include <cstdint>

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits a character stands for; -1 for a character outside the alphabet.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void Base64Encode(StringPiece input, std::string* output) {
  std::string encoded;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  encoded.reserve((input.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= input.size(); i += 3) {
    const uint32_t group = static_cast<uint8_t>(input[i]) << 16 |
                           static_cast<uint8_t>(input[i + 1]) << 8 |
                           static_cast<uint8_t>(input[i + 2]);
    encoded.push_back(kAlphabet[(group >> 18) & 63]);
    encoded.push_back(kAlphabet[(group >> 12) & 63]);
    encoded.push_back(kAlphabet[(group >> 6) & 63]);
    encoded.push_back(kAlphabet[group & 63]);
  }
  const size_t rest = input.size() - i;
  if (rest > 0) {
    // One leftover byte fills two characters and two leave three; "M" (0x4D) becomes "TQ==".
    uint32_t group = static_cast<uint8_t>(input[i]) << 16;
    if (rest == 2) group |= static_cast<uint8_t>(input[i + 1]) << 8;
    encoded.push_back(kAlphabet[(group >> 18) & 63]);
    encoded.push_back(kAlphabet[(group >> 12) & 63]);
    encoded.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    encoded.push_back('=');
  }
  output->swap(encoded);
}

std::string Base64Encode(StringPiece input) {
  std::string output;
  Base64Encode(input, &output);
  return output;
}

bool Base64Decode(StringPiece input, std::string* output) {
  // Unpadded text is refused, while empty input passes and decodes to an empty string.
  if (input.size() % 4 != 0) return false;
  std::string decoded;
  decoded.reserve(input.size() / 4 * 3);
  for (size_t i = 0; i < input.size(); i += 4) {
    const bool last = i + 4 == input.size();
    int padding = 0;
    // Padding is recognised in the last group alone; elsewhere '=' reaches SextetOf and fails.
    if (last && input[i + 3] == '=') padding = input[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      const int sextet = SextetOf(input[i + k]);
      if (sextet < 0) return false;
      group = group << 6 | static_cast<uint32_t>(sextet);
    }
    // Moves the bits to where a full group has them: "TQ==" gives 0x4D0, then 0x4D0000. "TR=="
    // would give 0x4D1000 and is refused below.
    group <<= 6 * padding;
    // A padded group's last character may carry no bits beyond the bytes it encodes.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
      return false;
    decoded.push_back(static_cast<char>(group >> 16));
    if (padding < 2) decoded.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) decoded.push_back(static_cast<char>(group & 0xFF));
  }
  output->swap(decoded);
  return true;
}

}  // namespace base
