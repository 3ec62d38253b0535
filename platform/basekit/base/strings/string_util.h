// ASCII helpers for texts of the protocol and of the files the system reads: these never
// look at locales, so a text compares and trims the same on every machine.
#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// The blanks that trimming removes: space, tab, line feed, vertical tab, form feed, return.
extern const char kWhitespaceASCII[];

bool IsStringASCII(StringPiece text);
bool IsStringASCII(StringPiece16 text);

enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Removes the characters of `trim_chars` from the chosen ends; returns which ends changed.
TrimPositions TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions,
                         std::string* output);
TrimPositions TrimWhitespaceASCII(StringPiece input, TrimPositions positions,
                                  std::string* output);
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions);

std::string ToLowerASCII(StringPiece text);
std::string ToUpperASCII(StringPiece text);
bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b);

enum class CompareCase { SENSITIVE, INSENSITIVE_ASCII };
bool StartsWith(StringPiece text, StringPiece prefix, CompareCase compare);
bool EndsWith(StringPiece text, StringPiece suffix, CompareCase compare);

// Replaces every occurrence of `find` at or after `start_offset`; an empty `find` changes
// nothing. Replacements are not searched again, so "a" -> "aa" terminates.
void ReplaceSubstringsAfterOffset(std::string* text, size_t start_offset, StringPiece find,
                                  StringPiece replace_with);
void ReplaceFirstSubstringAfterOffset(std::string* text, size_t start_offset,
                                      StringPiece find, StringPiece replace_with);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
