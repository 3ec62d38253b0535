// Reads JSON text (RFC 8259) into a value tree. Numbers without a fraction or exponent that
// fit an int become integers; every other number becomes a double. The reader is strict:
// a bad escape, a control character or malformed UTF-8 inside a string, a number the
// grammar does not allow, or anything but white space after the root value fails.
#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <memory>
#include <string>

#include "base/json/values.h"
#include "base/strings/string_piece.h"

namespace base {

enum JSONParserOptions {
  JSON_PARSE_RFC = 0,
  // Accepts one comma after the last element of an array or object.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
};

class JSONReader {
 public:
  enum JsonParseError {
    JSON_NO_ERROR = 0,
    JSON_INVALID_ESCAPE,
    JSON_SYNTAX_ERROR,
    JSON_UNEXPECTED_TOKEN,
    JSON_TRAILING_COMMA,
    JSON_TOO_MUCH_NESTING,
    JSON_UNEXPECTED_DATA_AFTER_ROOT,
    JSON_UNSUPPORTED_ENCODING,
    JSON_UNQUOTED_DICTIONARY_KEY,
  };

  // Arrays and objects nest at most this deep; deeper input fails rather than exhausting
  // the stack.
  static constexpr int kMaxDepth = 100;

  // Null on any error.
  static std::unique_ptr<Value> Read(StringPiece json, int options = JSON_PARSE_RFC);
  // The same, telling what failed and where ("Line: 1, column: 5, ...").
  static std::unique_ptr<Value> ReadAndReturnError(StringPiece json, int options,
                                                   int* error_code, std::string* error_msg);

  static std::string ErrorCodeToString(JsonParseError code);
};

}  // namespace base

#endif  // BASE_JSON_JSON_READER_H_
