/*
 * Runs the three member readers over a table of small JSON texts and compares each outcome with
 * one expected string. ReadMember turns a returned value and a thrown text into the same kind of
 * string, so a single comparison covers success and failure alike. Each row is parsed into a fresh
 * document, and a parse error stops the test before a reader runs. Text with a zero byte inside
 * has its own test, because the table's expected outcomes are C strings and would end at that
 * byte.
 */
#include "engine/transport/util/json_utils.h"

#include <string>

#include "gtest/gtest.h"
#include "rapidjson/document.h"

namespace ostrel {
namespace {

enum class Reader { kInt, kString, kIntOrText };

struct JsonCase {
  const char* json;
  Reader reader;
  const char* key;  // for GetJsonInt only
  // "=<value>" for a returned value, otherwise the exact text thrown.
  const char* outcome;
};

// Folds both ways out of a reader into one string. The "=" marks a returned value, so an empty
// log_level gives "=" and cannot be confused with a thrown text. Only std::string is caught; an
// exception of another type leaves this function and fails the test.
std::string ReadMember(const JsonCase& c, const rapidjson::Value& object) {
  try {
    switch (c.reader) {
      case Reader::kInt:
        return "=" + std::to_string(GetJsonInt(c.key, object));
      case Reader::kString:
        return "=" + GetJsonString(object);
      case Reader::kIntOrText:
        return "=" + std::to_string(GetJsonIntOrText(object));
    }
  } catch (const std::string& text) {
    return text;
  }
  // Keeps a return on the path after the switch, which is taken only if `reader` holds none of the
  // three values. No row expects this text, so such a row would fail.
  return "unreachable";
}

// The integer rows stand on both sides of the 32-bit limits: 2147483647 is returned, 2147483648 is
// refused. 450.0 is refused although it is whole, because rapidjson stores a number written with a
// fraction as a double. The row with a null key has a member named "", which shows that null is
// not looked up as an empty name.
TEST(JsonUtilsTest, ReadsOrThrowsItsText) {
  const JsonCase kCases[] = {
      // GetJsonInt
      {R"({"max_packet_age":450})", Reader::kInt, "max_packet_age", "=450"},
      {R"({"max_packet_age":-2147483648})", Reader::kInt, "max_packet_age", "=-2147483648"},
      {R"({"max_packet_age":2147483647})", Reader::kInt, "max_packet_age", "=2147483647"},
      {R"({"max_packet_age":"450"})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":450.5})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":450.0})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":2147483648})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":-2147483649})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":4294967296})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":true})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({"max_packet_age":null})", Reader::kInt, "max_packet_age",
       "max_packet_age is not an int"},
      {R"({})", Reader::kInt, "max_packet_age", "json has not a member of max_packet_age"},
      {R"({"other":{"max_packet_age":1}})", Reader::kInt, "max_packet_age",
       "json has not a member of max_packet_age"},
      {R"([450])", Reader::kInt, "max_packet_age", "json has not a member of max_packet_age"},
      {R"(450)", Reader::kInt, "max_packet_age", "json has not a member of max_packet_age"},
      {R"({"":7})", Reader::kInt, nullptr, "json has not a member of "},
      // GetJsonString
      {R"({"log_level":"5"})", Reader::kString, nullptr, "=5"},
      {R"({"log_level":""})", Reader::kString, nullptr, "="},
      {R"({"log_level":5})", Reader::kString, nullptr, "log_level is not a string"},
      {R"({"level":"5"})", Reader::kString, nullptr, "json has not a member of log_level"},
      // GetJsonIntOrText
      {R"({"error_code":0})", Reader::kIntOrText, nullptr, "=0"},
      {R"({"error_code":-3})", Reader::kIntOrText, nullptr, "=-3"},
      {R"({"error_code":"12abc"})", Reader::kIntOrText, nullptr, "=12"},
      {R"({"error_code":"x"})", Reader::kIntOrText, nullptr, "=0"},
      {R"({"error_code":""})", Reader::kIntOrText, nullptr, "=0"},
      {R"({"error_code":"-"})", Reader::kIntOrText, nullptr, "=0"},
      {R"({"error_code":"  -7"})", Reader::kIntOrText, nullptr, "=-7"},
      {R"({"error_code":"\t\n+8 9"})", Reader::kIntOrText, nullptr, "=8"},
      {R"({"error_code":"-2147483648"})", Reader::kIntOrText, nullptr, "=-2147483648"},
      // Text beyond 32 bits saturates.
      {R"({"error_code":"99999999999"})", Reader::kIntOrText, nullptr, "=2147483647"},
      {R"({"error_code":"-99999999999"})", Reader::kIntOrText, nullptr, "=-2147483648"},
      {R"({"error_code":1.5})", Reader::kIntOrText, nullptr, "error_code is not an int"},
      {R"({"error_code":5000000000})", Reader::kIntOrText, nullptr,
       "error_code is not an int"},
      {R"({"error_code":false})", Reader::kIntOrText, nullptr, "error_code is not an int"},
      {R"({"error_code":[1]})", Reader::kIntOrText, nullptr, "error_code is not an int"},
      {R"({})", Reader::kIntOrText, nullptr, "json has not a member of error_code"},
  };
  for (const JsonCase& c : kCases) {
    // All rows share the assertions below, so the JSON text is what identifies the failing row.
    SCOPED_TRACE(c.json);
    rapidjson::Document document;
    document.Parse(c.json);
    // A mistyped row must stop here: a failed parse leaves no object, and the reader's
    // missing-member text could then pass for a real result.
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(ReadMember(c, document), c.outcome);
  }
}

TEST(JsonUtilsTest, KeepsEmbeddedZeroInText) {
  rapidjson::Document document;
  document.Parse(R"({"log_level":"a\u0000b"})");
  ASSERT_FALSE(document.HasParseError());
  // The length 3 is needed on the expected side, since a std::string made from the literal alone
  // would stop at the zero and hold just "a". A reader that dropped the parsed length would return
  // that same "a" and fail here.
  EXPECT_EQ(GetJsonString(document), std::string("a\0b", 3));
}

}  // namespace
}  // namespace ostrel
