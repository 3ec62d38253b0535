// Standard Base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, with '=' padding to a
// whole number of four-character groups.
#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// Every input byte is encoded; an empty input gives an empty text.
void Base64Encode(StringPiece input, std::string* output);
std::string Base64Encode(StringPiece input);

// Strict: only the alphabet, with exactly the padding a whole group needs, and no bits left
// over in the last character. On failure `output` is left as it was.
bool Base64Decode(StringPiece input, std::string* output);

}  // namespace base

#endif  // BASE_BASE64_H_
