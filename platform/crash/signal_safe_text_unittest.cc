/*
 * Checks number formatting at the ends of the 64-bit ranges, cutting at the buffer's end, and text
 * with a NUL inside.
 */
#include "platform/crash/signal_safe_text.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"

namespace crash {
namespace {

TEST(SignalSafeTextTest, FormatsNumbersAsPrintfWould) {
  struct Case {
    std::int64_t value;
    const char* decimal;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1234567890123LL, "1234567890123"},
      {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
  };
  // INT64_MIN matters most here, as it has no positive counterpart in the signed type.
  for (const Case& c : cases) {
    char buffer[32];
    SignalSafeText text(buffer, sizeof(buffer));
    text.AppendDecimal(c.value);
    EXPECT_STREQ(c.decimal, text.c_str());
    EXPECT_TRUE(text.complete());
  }
  // The maximum values fill the formatters' local digit arrays completely.
  char buffer[64];
  SignalSafeText text(buffer, sizeof(buffer));
  text.AppendHex(0).Append(" ").AppendHex(0xdeadbeef).Append(" ").AppendHex(UINT64_MAX);
  text.Append(" ").AppendUnsigned(UINT64_MAX);
  EXPECT_STREQ("0x0 0xdeadbeef 0xffffffffffffffff 18446744073709551615", text.c_str());
}

TEST(SignalSafeTextTest, CutsWhatDoesNotFitAndSaysSo) {
  char buffer[8];
  SignalSafeText text(buffer, sizeof(buffer));
  text.Append("dump").Append(nullptr);
  EXPECT_TRUE(text.complete());
  // Eight bytes hold seven characters: "dump" takes four and the sign one, leaving room for two of
  // the six digits.
  text.AppendDecimal(-123456);
  EXPECT_STREQ("dump-12", text.c_str());
  EXPECT_EQ(7u, text.length());
  EXPECT_FALSE(text.complete());
  text.Append("more");  // a full text takes nothing more and stays terminated
  EXPECT_STREQ("dump-12", text.c_str());

  // A single byte has room for the terminator only, so everything is cut.
  char one[1];
  SignalSafeText empty(one, sizeof(one));
  empty.AppendHex(1);
  EXPECT_STREQ("", empty.c_str());
  EXPECT_FALSE(empty.complete());
}

TEST(SignalSafeTextTest, KeepsBytesPastAnEmbeddedLengthExactly) {
  char buffer[16];
  SignalSafeText text(buffer, sizeof(buffer));
  text.Append("a/b\0c", 5);
  // Compared by length, because a C string comparison would stop at the NUL and miss the c.
  EXPECT_EQ(std::string("a/b\0c", 5), std::string(text.c_str(), text.length()));
}

}  // namespace
}  // namespace crash
