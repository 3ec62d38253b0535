#include "plugins/npapi/page_script.h"

namespace npapi {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends `text` with the characters a javascript: URL cannot carry as they are escaped;
// `quote_escapes` adds the escapes only a string literal needs.
void AppendEscaped(const std::string& text, bool literal, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      *out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (literal && c == '\\') {
      *out += "\\\\";
    } else if (literal && c == '"') {
      *out += "\\\"";
    } else if (literal && c == '\r') {
      *out += "\\r";
    } else if (literal && c == '\n') {
      *out += "\\n";
    } else if (c < 0x20 || c == 0x7F || c == '%') {
      *out += "\\u00";
      *out += kHexDigits[c >> 4];
      *out += kHexDigits[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string ScriptTextLiteral(const std::string& text) {
  std::string out = "\"";
  AppendEscaped(text, true, &out);
  out += '"';
  return out;
}

std::string ScriptSafeJson(const std::string& json) {
  std::string out;
  AppendEscaped(json, false, &out);
  return out;
}

std::string JavaScriptUrl(const std::string& call) { return "javascript:" + call; }

}  // namespace npapi
