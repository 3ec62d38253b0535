#include "service/content/json_token_blanking.h"

#include <string_view>

namespace content {

namespace {

constexpr char kTokenSuffix[] = "token";

// Just past the string literal opening at `open`; the end of the text when it never closes.
size_t EndOfLiteral(const std::string& text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The literal's characters with its escapes decoded and ASCII letters in lower case; a
// character outside ASCII becomes '?', which no member name of interest holds.
std::string LowerCaseName(const std::string& text, size_t open, size_t end) {
  std::string name;
  const size_t stop = end > open + 1 && text[end - 1] == '"' ? end - 1 : end;
  for (size_t i = open + 1; i < stop; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < stop) {
      c = text[++i];
      // \uXXXX needs its four digits inside the literal.
      if (c == 'u' && i + 4 < stop) {
        int unit = 0;
        bool hex = true;
        for (size_t k = 1; k <= 4 && hex; ++k) {
          const int digit = HexDigit(text[i + k]);
          hex = digit >= 0;
          unit = unit * 16 + digit;
        }
        if (hex) {
          c = unit < 0x80 ? static_cast<char>(unit) : '?';
          i += 4;
        }
      }
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name.push_back(c);
  }
  return name;
}

bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

size_t SkipWhiteSpace(const std::string& text, size_t i) {
  while (i < text.size() && IsOneOf(text[i], " \t\r\n")) ++i;
  return i;
}

// Just past the value starting at `at`: a string, a whole object or array (brackets inside
// strings do not count), or anything else up to the next separator.
size_t EndOfValue(const std::string& text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return EndOfLiteral(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (size_t i = at; i < text.size();) {
      const char c = text[i];
      if (c == '"') {
        i = EndOfLiteral(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
  size_t i = at;
  while (i < text.size() && !IsOneOf(text[i], ",}] \t\r\n")) ++i;
  return i;
}

bool NamesAToken(const std::string& name) {
  const size_t n = sizeof(kTokenSuffix) - 1;
  return name.size() >= n && name.compare(name.size() - n, n, kTokenSuffix) == 0;
}

}  // namespace

std::string BlankTokenValues(const std::string& text) {
  std::string blanked;
  blanked.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      blanked.push_back(text[i++]);
      continue;
    }
    const size_t open = i;
    i = EndOfLiteral(text, open);
    blanked.append(text, open, i - open);
    const size_t colon = SkipWhiteSpace(text, i);
    if (colon >= text.size() || text[colon] != ':' || !NamesAToken(LowerCaseName(text, open, i)))
      continue;
    const size_t value = SkipWhiteSpace(text, colon + 1);
    blanked.append(text, i, value - i);
    blanked += "\"\"";
    i = EndOfValue(text, value);
  }
  return blanked;
}

}  // namespace content
