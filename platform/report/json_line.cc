#include "platform/report/json_line.h"

#include <cstdio>

namespace report {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is broken.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t extra;
  std::uint32_t c;
  std::uint32_t min;
  if (lead < 0x80)
    return 1;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + extra >= text.size())
    return 0;  // cut short by the end of the text
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return extra + 1;
}

}  // namespace

JsonLine::JsonLine() = default;

std::string JsonLine::Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      const std::size_t n = Utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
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
