/*
 * Tests the reader through JSONReader: how numbers choose their type, which error code a malformed
 * text gives, where an error is placed, how escapes and UTF-8 decode, how deep input may nest, and
 * how typed lookups behave on the result. Two tests walk tables of cases and print the text of a
 * case that fails; the others write their input inline.
 */
#include "base/json/json_reader.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// The cases sit on both sides of the 32-bit int limits: 2147483647 stays an integer and 2147483648
// becomes a double. A fraction or an exponent makes a double even when the value is whole.
TEST(JSONReaderTest, NumbersKeepIntegerAndDoubleApart) {
  const struct {
    const char* json;
    Value::Type type;
    double value;
  } cases[] = {
      {"1", Value::TYPE_INTEGER, 1},
      {"-0", Value::TYPE_INTEGER, 0},
      {"2147483647", Value::TYPE_INTEGER, 2147483647.0},
      {"-2147483648", Value::TYPE_INTEGER, -2147483648.0},
      {"2147483648", Value::TYPE_DOUBLE, 2147483648.0},
      {"-2147483649", Value::TYPE_DOUBLE, -2147483649.0},
      {"1.0", Value::TYPE_DOUBLE, 1.0},
      {"1e3", Value::TYPE_DOUBLE, 1000.0},
      {"1E-2", Value::TYPE_DOUBLE, 0.01},
      {"-0.5", Value::TYPE_DOUBLE, -0.5},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(c.type, value->GetType()) << c.json;
    double number = 0;
    // GetAsDouble also answers for integers, so one check serves both types.
    EXPECT_TRUE(value->GetAsDouble(&number));
    EXPECT_EQ(c.value, number) << c.json;
  }
}

// Some cases differ in a small point. The byte C3 opens a two-byte sequence but a quote follows;
// ED A0 80 would encode the surrogate U+D800. "01" starts as a number and is a syntax error, while
// "+1" and ".5" do not start as one and are unexpected tokens.
TEST(JSONReaderTest, RejectsWhatTheGrammarForbids) {
  const struct {
    const char* json;
    JSONReader::JsonParseError error;
  } cases[] = {
      {"", JSONReader::JSON_SYNTAX_ERROR},
      {"{\"a\":1} x", JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT},
      {"1 2", JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT},
      {"\"\\x41\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"\\v\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"\\u12\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"\\uD800\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"\\uDC00\\uD800\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"\\uD800\\u0041\"", JSONReader::JSON_INVALID_ESCAPE},
      {"\"a\nb\"", JSONReader::JSON_SYNTAX_ERROR},
      {"\"\xC3\"", JSONReader::JSON_UNSUPPORTED_ENCODING},
      {"\"\xED\xA0\x80\"", JSONReader::JSON_UNSUPPORTED_ENCODING},
      {"\"unterminated", JSONReader::JSON_SYNTAX_ERROR},
      {"[1,]", JSONReader::JSON_TRAILING_COMMA},
      {"{\"a\":1,}", JSONReader::JSON_TRAILING_COMMA},
      {"{a:1}", JSONReader::JSON_UNQUOTED_DICTIONARY_KEY},
      {"[1 2]", JSONReader::JSON_UNEXPECTED_TOKEN},
      {"01", JSONReader::JSON_SYNTAX_ERROR},
      {"+1", JSONReader::JSON_UNEXPECTED_TOKEN},
      {".5", JSONReader::JSON_UNEXPECTED_TOKEN},
      {"1.", JSONReader::JSON_SYNTAX_ERROR},
      {"1e", JSONReader::JSON_SYNTAX_ERROR},
      {"1e400", JSONReader::JSON_SYNTAX_ERROR},
      {"NaN", JSONReader::JSON_UNEXPECTED_TOKEN},
      {"tru", JSONReader::JSON_UNEXPECTED_TOKEN},
      {"// c\n1", JSONReader::JSON_UNEXPECTED_TOKEN},
  };
  for (const auto& c : cases) {
    // -1 is no error code, so a code that was not written would fail the comparison.
    int code = -1;
    std::string message;
    EXPECT_FALSE(JSONReader::ReadAndReturnError(c.json, JSON_PARSE_RFC, &code, &message))
        << c.json;
    EXPECT_EQ(c.error, code) << c.json;
    EXPECT_FALSE(message.empty());
  }
}

// On the second line two spaces fill columns 1 and 2, the quoted key 3 to 5, the colon 6 and a
// space 7, which puts the stray backslash in column 8.
TEST(JSONReaderTest, ErrorNamesLineAndColumn) {
  int code;
  std::string message;
  EXPECT_FALSE(JSONReader::ReadAndReturnError("{\n  \"a\": \\\n}", JSON_PARSE_RFC, &code,
                                              &message));
  EXPECT_EQ("Line: 2, column: 8, Unexpected token.", message);
}

TEST(JSONReaderTest, TrailingCommasOnlyWhenAsked) {
  EXPECT_TRUE(JSONReader::Read("[1,]", JSON_ALLOW_TRAILING_COMMAS));
  EXPECT_TRUE(JSONReader::Read("{\"a\":1,}", JSON_ALLOW_TRAILING_COMMAS));
  // The option forgives a comma after an element, not one that stands in place of an element.
  EXPECT_FALSE(JSONReader::Read("[,]", JSON_ALLOW_TRAILING_COMMAS));
}

// The text opens with a byte-order mark and a space, both of which must be skipped. The first
// member goes through the short escapes, a surrogate pair and an escaped NUL; the second holds raw
// UTF-8.
TEST(JSONReaderTest, StringsAndEscapes) {
  std::unique_ptr<Value> value = JSONReader::Read(
      "\xEF\xBB\xBF {\"t\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\uD83D\\uDE00\\u0000z\","
      "\"raw\":\"\xE7\x9B\xB4\"}");
  ASSERT_TRUE(value);
  const DictionaryValue* dict;
  ASSERT_TRUE(value->GetAsDictionary(&dict));
  std::string text;
  ASSERT_TRUE(dict->GetString("t", &text));
  // The length is given because the text contains a NUL, where a plain literal would be cut: 9
  // ASCII bytes, 2 for U+00E9, 4 for U+1F600, the NUL and the z make 17.
  EXPECT_EQ(std::string("\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80\0z", 17), text);
  std::u16string wide;
  // The same kind of lookup fills a UTF-16 string, converted from the UTF-8 that is stored.
  ASSERT_TRUE(dict->GetString("raw", &wide));
  EXPECT_EQ(u"直", wide);
}

// Exactly kMaxDepth brackets pass and one more pair fails, which pins the limit to the exact
// level.
TEST(JSONReaderTest, NestingIsBounded) {
  std::string ok = std::string(JSONReader::kMaxDepth, '[') + std::string(JSONReader::kMaxDepth, ']');
  EXPECT_TRUE(JSONReader::Read(ok));
  std::string deep = "[" + ok + "]";
  int code;
  // A null message pointer is allowed; the code is still written.
  EXPECT_FALSE(JSONReader::ReadAndReturnError(deep, JSON_PARSE_RFC, &code, nullptr));
  EXPECT_EQ(JSONReader::JSON_TOO_MUCH_NESTING, code);
  // Far deeper input fails the same way instead of running out of stack.
  std::string huge(1000000, '[');
  // Parsing gives up at bracket 101, so the rest of the million is not visited.
  EXPECT_FALSE(JSONReader::Read(huge));
}

// Looks up members by type, as a consumer of such an object would, including the lookups that must
// be refused.
TEST(JSONReaderTest, CommandObjectsAsTheControllerReadsThem) {
  std::unique_ptr<Value> value = JSONReader::Read(
      "{\"stream_id\":\"abc\",\"up_token\":\"t\",\"app_id\":\"101\",\"cs_id\":7,"
      "\"gain\":2,\"nested\":{\"k\":[true,null]},\"stream_id\":\"last\"}");
  ASSERT_TRUE(value);
  const DictionaryValue* dict;
  ASSERT_TRUE(value->GetAsDictionary(&dict));
  std::string stream;
  EXPECT_TRUE(dict->GetString("stream_id", &stream));
  EXPECT_EQ("last", stream);  // A repeated key keeps its last value.
  int cs_id = 0;
  EXPECT_TRUE(dict->GetInteger("cs_id", &cs_id));
  EXPECT_EQ(7, cs_id);
  int not_int;
  EXPECT_FALSE(dict->GetInteger("app_id", &not_int));  // A string is no integer.
  double gain = 0;
  EXPECT_TRUE(dict->GetDouble("gain", &gain));  // An integer serves where a double is read.
  EXPECT_EQ(2.0, gain);
  bool flag = false;
  // The member exists but is a list, so a lookup as a boolean fails; the dotted path steps through
  // "nested" to reach "k".
  EXPECT_TRUE(dict->GetBoolean("nested.k", &flag) == false);
  const ListValue* list;
  ASSERT_TRUE(dict->GetList("nested.k", &list));
  EXPECT_TRUE(list->GetBoolean(0, &flag));
  EXPECT_TRUE(flag);
  const Value* null_value;
  ASSERT_TRUE(list->Get(1, &null_value));
  EXPECT_TRUE(null_value->IsType(Value::TYPE_NULL));
}

}  // namespace
}  // namespace base
