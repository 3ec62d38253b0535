/*
 * Turns JSON text into a tree of Value objects by recursive descent, with one byte position moving
 * through the text. Parse resets the state, then ParseValue looks at the next byte and picks the
 * reader for that kind of value; objects and arrays call ParseValue again for what they hold. A
 * reader that succeeds leaves pos_ just past what it took. One that fails returns null or false,
 * and the first recorded error survives while that result passes up. The escape and UTF-8 helpers
 * just return false, and ParseString records the error for them.
 */
#include "base/json/json_parser.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

// A plain range test, independent of the locale and defined for negative char values, which
// std::isdigit is not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JSONParser::JSONParser(int options) : options_(options) {}

// Clears the error code as well as the position, because Fail ignores new errors while an old code
// is set. Positions count from the start of input, so a skipped byte-order mark still adds three
// columns on the first line.
std::unique_ptr<Value> JSONParser::Parse(StringPiece input) {
  input_ = input;
  pos_ = 0;
  error_code_ = JSONReader::JSON_NO_ERROR;
  // A UTF-8 byte-order mark carries no content; editors on the other platform add one.
  if (input_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  SkipWhitespace();
  // Depth 0 means that no array or object is open yet.
  std::unique_ptr<Value> root = ParseValue(0);
  if (!root) return nullptr;
  SkipWhitespace();
  if (!AtEnd()) {
    // pos_ is at the first leftover byte: for "1 2" that is column 3.
    Fail(JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT);
    return nullptr;
  }
  return root;
}

// The first error wins, so a later, more general failure cannot hide the precise one. The place is
// worked out from pos_ at the moment of the call; a caller that wants an earlier byte named must
// move pos_ back first.
void JSONParser::Fail(JSONReader::JsonParseError code) {
  if (error_code_ != JSONReader::JSON_NO_ERROR) return;
  error_code_ = code;
  error_line_ = 1;
  error_column_ = 1;
  for (size_t i = 0; i < pos_ && i < input_.size(); ++i) {
    if (input_[i] == '\n') {
      ++error_line_;
      error_column_ = 1;
    } else {
      ++error_column_;
    }
  }
}

void JSONParser::SkipWhitespace() {
  while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
    ++pos_;
  }
}

// Callers skip white space first; a space met here would end in ParseLiteral as an unexpected
// token. depth is the number of arrays and objects already open around this value.
std::unique_ptr<Value> JSONParser::ParseValue(int depth) {
  if (AtEnd()) {
    Fail(JSONReader::JSON_SYNTAX_ERROR);
    return nullptr;
  }
  switch (Peek()) {
    case '{':
    case '[':
      // Tested before recursing, which bounds the stack. With a limit of 100, the 100th open
      // bracket arrives with depth 99 and passes; the 101st arrives with depth 100 and fails.
      if (depth >= JSONReader::kMaxDepth) {
        Fail(JSONReader::JSON_TOO_MUCH_NESTING);
        return nullptr;
      }
      return Peek() == '{' ? ParseObject(depth + 1) : ParseArray(depth + 1);
    case '"': {
      std::string text;
      if (!ParseString(&text)) return nullptr;
      return std::make_unique<StringValue>(std::move(text));
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return ParseNumber();
    default:
      // Also takes the bytes that can start no value, such as '+' or '.', and reports them as
      // unexpected tokens.
      return ParseLiteral();
  }
}

// Entered at the '{', with depth already counting this object.
std::unique_ptr<Value> JSONParser::ParseObject(int depth) {
  ++pos_;  // '{'
  auto dict = std::make_unique<DictionaryValue>();
  SkipWhitespace();
  // The empty object is settled here because the loop below insists on a key.
  if (!AtEnd() && Peek() == '}') {
    ++pos_;
    return dict;
  }
  while (true) {
    SkipWhitespace();
    // Reached after a comma too, when the text ends there, as in {"a":1, with nothing behind it.
    if (AtEnd()) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    if (Peek() != '"') {
      Fail(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY);
      return nullptr;
    }
    std::string key;
    if (!ParseString(&key)) return nullptr;
    SkipWhitespace();
    if (AtEnd() || Peek() != ':') {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    ++pos_;
    SkipWhitespace();
    // depth goes on unchanged; ParseValue adds one if the member is itself a container.
    std::unique_ptr<Value> value = ParseValue(depth);
    if (!value) return nullptr;
    // A repeated key keeps its last value.
    dict->SetWithoutPathExpansion(key, std::move(value));
    SkipWhitespace();
    if (AtEnd()) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    if (Peek() == '}') {
      ++pos_;
      return dict;
    }
    if (Peek() != ',') {
      Fail(JSONReader::JSON_UNEXPECTED_TOKEN);
      return nullptr;
    }
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && Peek() == '}') {
      // The brace right after a comma is looked for here, since the next turn of the loop would
      // report it as an unquoted key.
      if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        Fail(JSONReader::JSON_TRAILING_COMMA);
        return nullptr;
      }
      ++pos_;
      return dict;
    }
  }
}

// Works like ParseObject without the keys. A missing element, as in "[,]", fails inside ParseValue
// whether or not trailing commas are allowed.
std::unique_ptr<Value> JSONParser::ParseArray(int depth) {
  ++pos_;  // '['
  auto list = std::make_unique<ListValue>();
  SkipWhitespace();
  if (!AtEnd() && Peek() == ']') {
    ++pos_;
    return list;
  }
  while (true) {
    SkipWhitespace();
    std::unique_ptr<Value> value = ParseValue(depth);
    if (!value) return nullptr;
    list->Append(std::move(value));
    SkipWhitespace();
    if (AtEnd()) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    if (Peek() == ']') {
      ++pos_;
      return list;
    }
    if (Peek() != ',') {
      Fail(JSONReader::JSON_UNEXPECTED_TOKEN);
      return nullptr;
    }
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && Peek() == ']') {
      // Left to the next turn, the bracket would reach ParseValue and be called an unexpected
      // token.
      if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        Fail(JSONReader::JSON_TRAILING_COMMA);
        return nullptr;
      }
      ++pos_;
      return list;
    }
  }
}

// Works in two steps: the scan follows the grammar to find the end of the number, then that slice
// alone is converted. The scan decides what is allowed, so the converters get text that is already
// well formed.
std::unique_ptr<Value> JSONParser::ParseNumber() {
  size_t start = pos_;
  bool is_integer = true;
  if (Peek() == '-') ++pos_;
  if (AtEnd() || !IsDigit(Peek())) {
    Fail(JSONReader::JSON_SYNTAX_ERROR);
    return nullptr;
  }
  // A leading zero stands alone; a fraction or an exponent may follow it, but no digit.
  if (Peek() == '0') {
    ++pos_;
    // "01" is not a number of the grammar.
    if (!AtEnd() && IsDigit(Peek())) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
  } else {
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
  }
  if (!AtEnd() && Peek() == '.') {
    is_integer = false;
    ++pos_;
    if (AtEnd() || !IsDigit(Peek())) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
  }
  if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
    is_integer = false;
    ++pos_;
    if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
    if (AtEnd() || !IsDigit(Peek())) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return nullptr;
    }
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
  }
  StringPiece text = input_.substr(start, pos_ - start);
  // The spelling decides the type: "1e3" is a double although it is whole, and "-0" is the integer
  // 0. "2147483648" is spelled as an integer but does not fit a 32-bit int, so it falls through to
  // the double.
  if (is_integer) {
    int value;
    if (StringToInt(text, &value)) return std::make_unique<FundamentalValue>(value);
    // Out of int range: kept as a double, which holds such values exactly up to 2^53.
  }
  double value = 0;
  // from_chars takes a range, so the slice needs no terminator, and it reads '.' as the decimal
  // point in whatever locale is set.
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) {
    // 1e400 and the like have no double; silently reading infinity would lose the value.
    pos_ = start;
    // With pos_ back at the start, the reported column is that of the number's first character.
    Fail(JSONReader::JSON_SYNTAX_ERROR);
    return nullptr;
  }
  return std::make_unique<FundamentalValue>(value);
}

// Matches a prefix and does not look at what follows; the caller meets the rest. "truex" fails in
// Parse as data after the root, and inside an array as an unexpected token. Near the end of the
// text substr gives a shorter piece, so "tru" matches nothing.
std::unique_ptr<Value> JSONParser::ParseLiteral() {
  StringPiece rest = input_.substr(pos_);
  if (rest.substr(0, 4) == "true") {
    pos_ += 4;
    return std::make_unique<FundamentalValue>(true);
  }
  if (rest.substr(0, 5) == "false") {
    pos_ += 5;
    return std::make_unique<FundamentalValue>(false);
  }
  if (rest.substr(0, 4) == "null") {
    pos_ += 4;
    return Value::CreateNullValue();
  }
  Fail(JSONReader::JSON_UNEXPECTED_TOKEN);
  return nullptr;
}

// Builds the number four bits at a time: "00e9" gives 0, 0, 0xE and then 0xE9. On failure pos_ and
// *out are unchanged.
bool JSONParser::ReadHex4(unsigned* out) {
  // pos_ is not beyond the size here, so the unsigned subtraction cannot wrap.
  if (input_.size() - pos_ < 4) return false;
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = input_[pos_ + i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  pos_ += 4;
  *out = value;
  return true;
}

// At the 'u' of "\u": one escaped code point, a surrogate pair taken together.
bool JSONParser::ParseUnicodeEscape(std::string* out) {
  ++pos_;  // 'u'
  unsigned unit;
  if (!ReadHex4(&unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // A low half with no high half.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    unsigned low;
    if (input_.size() - pos_ < 2 || input_[pos_] != '\\' || input_[pos_ + 1] != 'u') {
      return false;
    }
    pos_ += 2;
    if (!ReadHex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  WriteUnicodeCharacter(static_cast<char32_t>(unit), out);
  return true;
}

// Copies one multi-byte UTF-8 sequence after checking it: continuation bytes, no overlong
// form, no surrogate, nothing above U+10FFFF. The caller has seen a lead byte of 0x80 or more.
bool JSONParser::CopyUtf8Sequence(std::string* out) {
  size_t end = pos_;
  char32_t code_point;
  // On failure pos_ still stands at the lead byte, so that is the place the caller reports.
  if (!ReadUnicodeCharacter(input_.data(), input_.size(), &end, &code_point)) return false;
  out->append(input_.substr(pos_, end - pos_));
  pos_ = end;
  return true;
}

// Entered at the opening quote, for keys and string values alike. After a false return out may
// hold the part read so far, which the callers drop.
bool JSONParser::ParseString(std::string* out) {
  ++pos_;  // '"'
  out->clear();
  while (true) {
    if (AtEnd()) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return false;
    }
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character below.
    auto c = static_cast<unsigned char>(Peek());
    if (c == '"') {
      ++pos_;
      return true;
    }
    // Raw tabs and line breaks must be written as escapes; 0x7F is let through.
    if (c < 0x20) {
      Fail(JSONReader::JSON_SYNTAX_ERROR);
      return false;
    }
    if (c >= 0x80) {
      if (!CopyUtf8Sequence(out)) {
        Fail(JSONReader::JSON_UNSUPPORTED_ENCODING);
        return false;
      }
      continue;
    }
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    // Remembered so that a bad escape is reported at its backslash and not at the place where
    // reading stopped.
    size_t escape_start = pos_;
    ++pos_;
    if (AtEnd()) {
      Fail(JSONReader::JSON_INVALID_ESCAPE);
      return false;
    }
    switch (Peek()) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '/': out->push_back('/'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u':
        if (!ParseUnicodeEscape(out)) {
          pos_ = escape_start;
          Fail(JSONReader::JSON_INVALID_ESCAPE);
          return false;
        }
        // ParseUnicodeEscape has already moved past its digits; a break would run the ++pos_ below
        // and lose the next byte.
        continue;
      default:
        pos_ = escape_start;
        Fail(JSONReader::JSON_INVALID_ESCAPE);
        return false;
    }
    ++pos_;
  }
}

}  // namespace base
