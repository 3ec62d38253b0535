/*
 * Decodes UTF-8 by taking the sequence length from the lead byte and gathering six bits from each
 * follow byte, and encodes by the reverse shifts. The reader checks the range of its result, while
 * the writers take the code point as given. Both writers append, so a caller can build a text one
 * code point at a time.
 */
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

bool ReadUnicodeCharacter(const char* src, size_t src_len, size_t* pos, char32_t* code_point) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char lead = s[*pos];
  if (lead < 0x80) {
    *code_point = lead;
    ++*pos;
    return true;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1; cp = lead & 0x1F; min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2; cp = lead & 0x0F; min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3; cp = lead & 0x07; min = 0x10000;
  } else {
    ++*pos;
    return false;
  }
  // With extra = 2 at position 0 of a 2-byte text, 0 + 2 >= 2 holds, so s[2] is not read.
  if (*pos + extra >= src_len) {
    // Not enough bytes left for the sequence.
    ++*pos;
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = s[*pos + i];
    if ((c & 0xC0) != 0x80) {
      ++*pos;
      return false;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // C0 80 decodes to 0, which is below its minimum of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*pos;
    return false;
  }
  *pos += extra + 1;
  *code_point = cp;
  return true;
}

void WriteUnicodeCharacter(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void WriteUnicodeCharacter(char32_t cp, std::u16string* out) {
  if (cp >= 0x10000) {
    // For 0x1F600 this leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits
    // 0x200 give 0xDE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace base
