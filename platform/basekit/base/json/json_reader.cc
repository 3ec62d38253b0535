/*
 * Offers JSONParser as static calls: each builds a parser of its own and passes on the tree, or
 * null on failure. ReadAndReturnError also turns the parser's error state into a code and a
 * readable message.
 */
#include "base/json/json_reader.h"

#include "base/json/json_parser.h"
#include "base/strings/stringprintf.h"

namespace base {

std::unique_ptr<Value> JSONReader::Read(StringPiece json, int options) {
  JSONParser parser(options);
  return parser.Parse(json);
}

// Both out parameters may be null. On success the code is JSON_NO_ERROR and the message is
// emptied, so text from an earlier call does not linger.
std::unique_ptr<Value> JSONReader::ReadAndReturnError(StringPiece json, int options,
                                                      int* error_code,
                                                      std::string* error_msg) {
  JSONParser parser(options);
  // Must run before the accessors below are read, as it fills in the error state.
  std::unique_ptr<Value> root = parser.Parse(json);
  if (error_code) *error_code = parser.error_code();
  if (error_msg) {
    if (root) {
      error_msg->clear();
    } else {
      *error_msg = StringPrintf("Line: %d, column: %d, %s", parser.error_line(),
                                parser.error_column(),
                                ErrorCodeToString(parser.error_code()).c_str());
    }
  }
  return root;
}

std::string JSONReader::ErrorCodeToString(JsonParseError code) {
  switch (code) {
    case JSON_NO_ERROR:
      return std::string();
    case JSON_INVALID_ESCAPE:
      return "Invalid escape sequence.";
    case JSON_SYNTAX_ERROR:
      return "Syntax error.";
    case JSON_UNEXPECTED_TOKEN:
      return "Unexpected token.";
    case JSON_TRAILING_COMMA:
      return "Trailing comma not allowed.";
    case JSON_TOO_MUCH_NESTING:
      return "Too much nesting.";
    case JSON_UNEXPECTED_DATA_AFTER_ROOT:
      return "Unexpected data after root element.";
    case JSON_UNSUPPORTED_ENCODING:
      return "Unsupported encoding. JSON must be UTF-8.";
    case JSON_UNQUOTED_DICTIONARY_KEY:
      return "Dictionary keys must be quoted.";
  }
  // Reached by a number that matches no enumerator; it gives the same empty text as JSON_NO_ERROR.
  return std::string();
}

}  // namespace base
