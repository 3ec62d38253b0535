#ifndef PLATFORM_WINSTUB_UTF16_H_
#define PLATFORM_WINSTUB_UTF16_H_

#include <string>
#include <string_view>

namespace winstub {

// Conversions between the UTF-16 texts of the Win32 calls and the UTF-8 the file system and
// sockets carry. Broken sequences become U+FFFD rather than being dropped, so two different
// broken names never collapse into one valid name.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Length of a NUL-terminated UTF-16 text; 0 for null.
std::size_t Utf16Length(const char16_t* text);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_UTF16_H_
