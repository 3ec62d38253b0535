// UTF-8 and UTF-16 conversions. Wide texts of this system are std::u16string throughout.
#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// Each returns false when the input held a malformed sequence (a bad UTF-8 byte, an
// overlong form, a lone surrogate); every malformed sequence becomes U+FFFD in the output,
// so the rest of the text survives.
bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output);
bool UTF16ToUTF8(const char16_t* src, size_t src_len, std::string* output);

std::u16string UTF8ToUTF16(StringPiece utf8);
std::string UTF16ToUTF8(StringPiece16 utf16);

// The wide texts of the plug-ins and the service are UTF-16, so these are the same
// conversions under the names the callers use for them.
inline std::string WideToUTF8(StringPiece16 wide) { return UTF16ToUTF8(wide); }
inline std::u16string UTF8ToWide(StringPiece utf8) { return UTF8ToUTF16(utf8); }

// For texts known to be ASCII; other bytes are taken as Latin-1 by ASCIIToUTF16 and units
// above 0x7F become '?' in UTF16ToASCII.
std::u16string ASCIIToUTF16(StringPiece ascii);
std::string UTF16ToASCII(StringPiece16 utf16);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
