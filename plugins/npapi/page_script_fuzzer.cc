// Service texts of any bytes become literals a javascript: URL carries unchanged: no '%', no
// control character, no unescaped quote or line separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/npapi/page_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string literal = npapi::ScriptTextLiteral(text);
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') abort();
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(literal[i]);
    if (c < 0x20 || c == 0x7F || c == '%') abort();
    if (c == '\\') {
      ++i;  // the escaped character
      continue;
    }
    if (c == '"') abort();
    if (c == 0xE2 && i + 2 < literal.size() && static_cast<unsigned char>(literal[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(literal[i + 2]) & 0xFE) == 0xA8)
      abort();
  }
  const std::string json = npapi::ScriptSafeJson(text);
  for (const char c : json) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '%') abort();
  }
  return 0;
}
