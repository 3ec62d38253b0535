// One code point at a time in UTF-8 and UTF-16: the pieces the text conversions, the JSON
// reader and the stand-ins' own texts are built from.
#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <cstddef>
#include <string>

namespace base {

// The replacement that stands for each malformed sequence.
inline constexpr char32_t kUnicodeReplacementCharacter = 0xFFFD;

// Reads the UTF-8 sequence at `src[*pos]` (`*pos` < `src_len`) into `code_point` and moves
// `*pos` past it. A malformed sequence (bad lead or follow byte, cut short by the end, an
// overlong form, a surrogate, beyond U+10FFFF) gives false and moves `*pos` one byte on, so
// that the caller can replace it and go on with the rest.
bool ReadUnicodeCharacter(const char* src, size_t src_len, size_t* pos, char32_t* code_point);

// Appends the valid code point `code_point` in UTF-8 or UTF-16.
void WriteUnicodeCharacter(char32_t code_point, std::string* output);
void WriteUnicodeCharacter(char32_t code_point, std::u16string* output);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
