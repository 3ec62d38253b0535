/*
 * Runs both conversions over one table of texts, so a row shows where the two widths part:
 * 2147483648 fits 64 bits but is held at the largest 32-bit value. A last test passes views that
 * cover only part of a string.
 */
#include "service/base_additions/string_to_int_default.h"

#include <cstdint>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

struct Case {
  const char* text;
  int64_t as_int64;
  int32_t as_int32;
};

// The default (7) is never the answer: a text without a leading number gives 0.
const Case kCases[] = {
    {"  12ab", 12, 12},
    {"abcdef", 0, 0},
    {"", 0, 0},
    {"   ", 0, 0},
    {"1234567890123456789012345", kInt64Max, kInt32Max},
    {"-1234567890123456789012345", kInt64Min, kInt32Min},
    {"9223372036854775807", kInt64Max, kInt32Max},
    {"9223372036854775808", kInt64Max, kInt32Max},
    {"-9223372036854775808", kInt64Min, kInt32Min},
    {"2147483647", 2147483647, kInt32Max},
    {"2147483648", 2147483648LL, kInt32Max},
    {"-2147483649", -2147483649LL, kInt32Min},
    {"+42", 42, 42},
    {"-17x", -17, -17},
    {"\t\n\r 5", 5, 5},
    {"12 34", 12, 12},
    {"-", 0, 0},
    {"+-3", 0, 0},
    {"0007", 7, 7},
    {"1.9", 1, 1},
    {"x12", 0, 0},
};

class StringToIntDefaultTest : public testing::TestWithParam<Case> {};

TEST_P(StringToIntDefaultTest, GivesTheLeadingNumberNeverTheDefault) {
  const Case& c = GetParam();
  // Only the row "0007" expects 7 from its own digits, so in the other rows a returned default
  // would show as a failure.
  EXPECT_EQ(StringToInt64Default(c.text, 7), c.as_int64) << '"' << c.text << '"';
  EXPECT_EQ(StringToIntDefault(c.text, 7), c.as_int32) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, StringToIntDefaultTest, testing::ValuesIn(kCases));

TEST(StringToIntDefaultTest, ReadsOnlyTheViewNotPastIt) {
  // A view into a longer text ends where the view ends.
  std::string text = "123456";
  // The view holds 123 with more digits right behind it; reading on would give 123456.
  EXPECT_EQ(StringToInt64Default(StringPiece(text.data(), 3), 7), 123);
  // Starts at offset 4, the digit 5, and takes two characters, which gives 56.
  EXPECT_EQ(StringToIntDefault(StringPiece(text.data() + 4, 2), 7), 56);
}

}  // namespace
}  // namespace base
