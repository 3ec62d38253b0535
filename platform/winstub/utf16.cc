#include "platform/winstub/utf16.h"

#include "base/strings/utf_string_conversions.h"

namespace winstub {

// The base kit's conversions replace each broken sequence with one U+FFFD, as these promise.
std::string Utf16ToUtf8(std::u16string_view text) {
  return base::UTF16ToUTF8(text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return base::UTF8ToUTF16(text);
}

std::size_t Utf16Length(const char16_t* text) {
  if (!text)
    return 0;
  std::size_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

}  // namespace winstub
