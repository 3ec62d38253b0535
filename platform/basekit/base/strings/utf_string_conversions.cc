/*
 * Converts whole texts by looping over code points: ReadUnicodeCharacter decodes UTF-8, surrogate
 * pairs are joined here, and WriteUnicodeCharacter appends the result. A malformed piece clears
 * the returned flag but does not stop the loop. The overloads that return a string drop that flag,
 * so a caller that must detect bad input needs the pointer forms.
 */
#include "base/strings/utf_string_conversions.h"

#include <cstdint>

#include "base/strings/utf_string_conversion_utils.h"

namespace base {

bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output) {
  output->clear();
  // One unit per byte is enough, since a four-byte sequence yields two units and a bad byte one.
  output->reserve(src_len);
  bool valid = true;
  size_t pos = 0;
  while (pos < src_len) {
    char32_t cp;
    if (!ReadUnicodeCharacter(src, src_len, &pos, &cp)) {
      valid = false;
      cp = kUnicodeReplacementCharacter;
    }
    WriteUnicodeCharacter(cp, output);
  }
  return valid;
}

bool UTF16ToUTF8(const char16_t* src, size_t src_len, std::string* output) {
  output->clear();
  output->reserve(src_len);
  bool valid = true;
  for (size_t i = 0; i < src_len; ++i) {
    char32_t unit = src[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < src_len && src[i + 1] >= 0xDC00 &&
        src[i + 1] <= 0xDFFF) {
      WriteUnicodeCharacter(0x10000 + ((unit - 0xD800) << 10) + (src[i + 1] - 0xDC00), output);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      valid = false;
      WriteUnicodeCharacter(kUnicodeReplacementCharacter, output);
    } else {
      WriteUnicodeCharacter(unit, output);
    }
  }
  return valid;
}

std::u16string UTF8ToUTF16(StringPiece utf8) {
  std::u16string out;
  UTF8ToUTF16(utf8.data(), utf8.size(), &out);
  return out;
}

std::string UTF16ToUTF8(StringPiece16 utf16) {
  std::string out;
  UTF16ToUTF8(utf16.data(), utf16.size(), &out);
  return out;
}

std::u16string ASCIIToUTF16(StringPiece ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Without the cast, byte 0xE9 would widen to 0xFFE9 where char is signed, instead of 0x00E9.
  for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
  return out;
}

std::string UTF16ToASCII(StringPiece16 utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (char16_t c : utf16) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace base
