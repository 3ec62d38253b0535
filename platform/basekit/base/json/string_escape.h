// JSON string escaping. The text is taken as UTF-8 and written unit by unit of its UTF-16
// form: \b \t \n \f \r \" and \\ in their short forms; every other unit outside printable
// ASCII, and '<' and '>' (so the text can sit inside an HTML script), as \u with four
// upper-case hexadecimal digits.
#ifndef BASE_JSON_STRING_ESCAPE_H_
#define BASE_JSON_STRING_ESCAPE_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

void EscapeJSONString(StringPiece utf8, bool put_in_quotes, std::string* dest);
void EscapeJSONString(StringPiece16 utf16, bool put_in_quotes, std::string* dest);
std::string GetQuotedJSONString(StringPiece utf8);

}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_H_
