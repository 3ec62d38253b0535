/*
 * Assembles one JSON object as text, member by member. The adders share Name, which writes the
 * separator and the quoted name, then append their value to body_ and return the object for
 * chaining. body_ holds only the members; Finish wraps it in braces. Names are not checked for
 * repeats.
 */
#include "platform/report/json_line.h"

#include <cstdio>

#include "base/strings/utf_string_conversion_utils.h"

namespace report {

JsonLine::JsonLine() = default;

std::string JsonLine::Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // A plain char may be signed, so 0xE7 would compare as negative and be escaped as a control
    // character.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      // On this path the loop moves on only through end, since continue skips ++i.
      std::size_t end = i;
      char32_t code_point;
      if (base::ReadUnicodeCharacter(text.data(), text.size(), &end, &code_point))
        out.append(text.substr(i, end - i));
      else
        out += "\\ufffd";  // one byte of a broken sequence
      i = end;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", b);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

void JsonLine::Name(std::string_view name) {
  if (!body_.empty())
    body_.push_back(',');
  body_ += Quote(name);
  body_.push_back(':');
}

JsonLine& JsonLine::Text(std::string_view name, std::string_view value) {
  Name(name);
  body_ += Quote(value);
  return *this;
}

JsonLine& JsonLine::Int(std::string_view name, std::int64_t value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Raw(std::string_view name, std::string_view json) {
  Name(name);
  body_.append(json);
  return *this;
}

std::string JsonLine::Finish() const {
  return "{" + body_ + "}\n";
}

}  // namespace report
