// The recursive-descent parser behind JSONReader. One parser reads one text.
#ifndef BASE_JSON_JSON_PARSER_H_
#define BASE_JSON_JSON_PARSER_H_

#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/values.h"
#include "base/strings/string_piece.h"

namespace base {

class JSONParser {
 public:
  explicit JSONParser(int options);

  std::unique_ptr<Value> Parse(StringPiece input);

  JSONReader::JsonParseError error_code() const { return error_code_; }
  // 1-based position of the first error.
  int error_line() const { return error_line_; }
  // Counted in bytes, so a two-byte character takes two columns.
  int error_column() const { return error_column_; }

 private:
  // The readers start at the first byte of their construct; depth counts the arrays and objects
  // already open.
  std::unique_ptr<Value> ParseValue(int depth);
  std::unique_ptr<Value> ParseObject(int depth);
  std::unique_ptr<Value> ParseArray(int depth);
  std::unique_ptr<Value> ParseNumber();
  std::unique_ptr<Value> ParseLiteral();
  bool ParseString(std::string* out);
  bool ParseUnicodeEscape(std::string* out);
  bool ReadHex4(unsigned* out);
  bool CopyUtf8Sequence(std::string* out);

  void SkipWhitespace();
  bool AtEnd() const { return pos_ >= input_.size(); }
  // Has no bounds check: call it after AtEnd() has returned false.
  char Peek() const { return input_[pos_]; }
  void Fail(JSONReader::JsonParseError code);

  const int options_;
  // A view and not a copy, so the text must stay alive while Parse runs.
  StringPiece input_;
  // Offset of the next unread byte.
  size_t pos_ = 0;
  JSONReader::JsonParseError error_code_ = JSONReader::JSON_NO_ERROR;
  // Line and column stay 0 until the first failure, so they mean something just when error_code_
  // is set.
  int error_line_ = 0;
  int error_column_ = 0;
};

}  // namespace base

#endif  // BASE_JSON_JSON_PARSER_H_
