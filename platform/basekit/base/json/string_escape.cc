/*
 * Escapes text for JSON by walking its UTF-16 units and appending to dest; the UTF-8 overload
 * converts first and then uses the same loop.
 */
#include "base/json/string_escape.h"

#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

// Appends and does not clear dest, so the writer can build a whole document in one string.
void EscapeJSONString(StringPiece16 utf16, bool put_in_quotes, std::string* dest) {
  if (put_in_quotes) dest->push_back('"');
  for (char16_t unit : utf16) {
    switch (unit) {
      case '\b': dest->append("\\b"); break;
      case '\f': dest->append("\\f"); break;
      case '\n': dest->append("\\n"); break;
      case '\r': dest->append("\\r"); break;
      case '\t': dest->append("\\t"); break;
      case '"': dest->append("\\\""); break;
      case '\\': dest->append("\\\\"); break;
      default:
        if (unit < 0x20 || unit > 0x7E || unit == '<' || unit == '>') {
          StringAppendF(dest, "\\u%04X", static_cast<unsigned>(unit));
        } else {
          dest->push_back(static_cast<char>(unit));
        }
    }
  }
  if (put_in_quotes) dest->push_back('"');
}

// The converted string is a temporary that lives until the call has returned, so the view onto it
// stays valid.
void EscapeJSONString(StringPiece utf8, bool put_in_quotes, std::string* dest) {
  // Malformed UTF-8 comes out as U+FFFD, so the result is always valid JSON.
  EscapeJSONString(StringPiece16(UTF8ToUTF16(utf8)), put_in_quotes, dest);
}

std::string GetQuotedJSONString(StringPiece utf8) {
  std::string out;
  EscapeJSONString(utf8, true, &out);
  return out;
}

}  // namespace base
