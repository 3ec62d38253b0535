// Splitting a text at one separator character.
#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace base {

enum WhitespaceHandling { KEEP_WHITESPACE, TRIM_WHITESPACE };
enum SplitResult { SPLIT_WANT_ALL, SPLIT_WANT_NONEMPTY };

// "a,,b" gives {"a", "", "b"} with SPLIT_WANT_ALL; an empty text gives no pieces.
std::vector<std::string> SplitString(StringPiece input, char separator,
                                     WhitespaceHandling whitespace, SplitResult result);

std::string JoinString(const std::vector<std::string>& parts, StringPiece separator);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
