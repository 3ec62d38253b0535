/*
 * Turns parameter-set bytes into Base64 text and back. Encoding cuts the input into groups of
 * three bytes and pads the last one, while decoding shifts each digit's six bits into an
 * accumulator and takes a byte out whenever eight are ready.
 */
#include "engine/transport/avformat/sdp_base64.h"

namespace avformat {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const uint8_t* bytes, size_t length) {
  std::string text;
  text.reserve(Base64EncodedLength(length));
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  size_t left = length - i;
  if (left > 0) {
    // One byte left gives two digits and "==", two bytes give three digits and "=": the single
    // byte 4D becomes "TQ==".
    uint32_t group = bytes[i] << 16;
    if (left == 2)
      group |= bytes[i + 1] << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

bool Base64Decode(std::string_view text, size_t max_bytes, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t bits = 0;
  int bit_count = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    int value = DigitValue(text[i]);
    if (value < 0)
      break;
    bits = ((bits << 6) | static_cast<uint32_t>(value)) & 0xFFFFFF;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      // Past the limit bytes are dropped but scanning goes on, so a bad character further on still
      // fails the whole text.
      if (out->size() < max_bytes)
        out->push_back(static_cast<uint8_t>(bits >> bit_count));
    }
  }
  // Bits short of a byte are discarded: "TWE=" gives 4D 61 and leaves two.
  if (i < text.size() && text[i] != '=' && text[i] != '\0') {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace avformat
