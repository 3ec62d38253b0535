#include "base/strings/utf_string_conversions.h"

#include <cstdint>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at `*pos`; returns false (and consumes the one byte) for a malformed
// sequence, which the caller replaces.
bool ReadUtf8(const unsigned char* s, size_t len, size_t* pos, char32_t* out) {
  unsigned char lead = s[*pos];
  if (lead < 0x80) {
    *out = lead;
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
  if (*pos + extra >= len) {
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
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*pos;
    return false;
  }
  *pos += extra + 1;
  *out = cp;
  return true;
}

void AppendUtf8(char32_t cp, std::string* out) {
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

}  // namespace

bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output) {
  output->clear();
  output->reserve(src_len);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  bool valid = true;
  size_t pos = 0;
  while (pos < src_len) {
    char32_t cp;
    if (!ReadUtf8(s, src_len, &pos, &cp)) {
      valid = false;
      cp = kReplacement;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      output->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      output->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      output->push_back(static_cast<char16_t>(cp));
    }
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
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (src[i + 1] - 0xDC00), output);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      valid = false;
      AppendUtf8(kReplacement, output);
    } else {
      AppendUtf8(unit, output);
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
