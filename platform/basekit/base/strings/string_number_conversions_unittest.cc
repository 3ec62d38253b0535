/*
 * Checks the conversions with tables of inputs and expected results, including the limits of the
 * integer types and the places where DoubleToString changes layout. For doubles it also uses
 * Python as an outside reference: the texts go to a script that compares their digits with repr,
 * then back through StringToDouble. That test needs python3 on the machine.
 */
#include "base/strings/string_number_conversions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// One row holds both outcomes of a parse, since a false result still comes with a defined number.
struct IntCase {
  const char* input;
  int64_t value;  // The leading number, saturated.
  bool whole;     // The whole text is one number.
};

// The rows cover blanks before and after, a sign without digits, and one step past either limit.
// Leading zeros must not count towards overflow, so the long run of zeros ending in 42 is still
// 42.
const IntCase kInt64Cases[] = {
    {"0", 0, true},
    {"42", 42, true},
    {"-42", -42, true},
    {"+5", 5, true},
    {"-0", 0, true},
    {"  12ab", 12, false},
    {"12ab", 12, false},
    {"12 ", 12, false},
    {" 12", 12, false},
    {"\t\n-7", -7, false},
    {"", 0, false},
    {"   ", 0, false},
    {"abc", 0, false},
    {"-", 0, false},
    {"+-5", 0, false},
    {"1.5", 1, false},
    {"9223372036854775807", INT64_MAX, true},
    {"9223372036854775808", INT64_MAX, false},
    {"-9223372036854775808", INT64_MIN, true},
    {"-9223372036854775809", INT64_MIN, false},
    {"1234567890123456789012345", INT64_MAX, false},
    {"-1234567890123456789012345", INT64_MIN, false},
    {"0000000000000000000000042", 42, true},
};

TEST(StringNumberConversionsTest, StringToInt64GivesLeadingValueAndWholeTextVerdict) {
  for (const IntCase& c : kInt64Cases) {
    // No row expects 99, so an output left unwritten would show up as a mismatch.
    int64_t value = 99;
    EXPECT_EQ(c.whole, StringToInt64(c.input, &value)) << '"' << c.input << '"';
    EXPECT_EQ(c.value, value) << '"' << c.input << '"';
  }
}

TEST(StringNumberConversionsTest, StringToIntSaturatesAtItsOwnRange) {
  // The 64-bit maximum must pin at INT32_MAX here; parsing in 64 bits and narrowing afterwards
  // would give -1.
  const struct {
    const char* input;
    int value;
    bool whole;
  } cases[] = {
      {"2147483647", INT32_MAX, true},  {"2147483648", INT32_MAX, false},
      {"-2147483648", INT32_MIN, true}, {"-2147483649", INT32_MIN, false},
      {"9223372036854775807", INT32_MAX, false}, {"  12ab", 12, false},
      {"1234567890123456789012345", INT32_MAX, false},
  };
  for (const auto& c : cases) {
    int value = 99;
    EXPECT_EQ(c.whole, StringToInt(c.input, &value)) << c.input;
    EXPECT_EQ(c.value, value) << c.input;
  }
}

TEST(StringNumberConversionsTest, ViewsNeedNoTerminator) {
  const char text[] = "123456";
  int value = 0;
  // The view ends inside the array, so reading on to the terminator would give 123456 instead of
  // 123.
  EXPECT_TRUE(StringToInt(StringPiece(text, 3), &value));
  EXPECT_EQ(123, value);
}

TEST(StringNumberConversionsTest, UnsignedRejectsSignAndSaturates) {
  // Starting at 5 proves that the rejected "-1" still writes 0.
  uint64_t value = 5;
  EXPECT_FALSE(StringToUint64("-1", &value));
  EXPECT_EQ(0u, value);
  EXPECT_FALSE(StringToUint64("99999999999999999999999", &value));
  EXPECT_EQ(UINT64_MAX, value);
  unsigned small = 0;
  EXPECT_TRUE(StringToUint("4294967295", &small));
  EXPECT_EQ(4294967295u, small);
}

TEST(StringNumberConversionsTest, IntegersToText) {
  EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
  EXPECT_EQ("4294967295", UintToString(UINT32_MAX));
  EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
  EXPECT_EQ("18446744073709551615", Uint64ToString(UINT64_MAX));
}

TEST(StringNumberConversionsTest, DoubleToStringLayout) {
  // Neighbouring values pin the switch to exponents: 100000 against 1e6 for large numbers, and
  // 0.0001 against 0.00001 for small ones. 1.5e6 stays plain because its second digit leaves five
  // zeros to pad.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},         {1.0, "1"},           {0.5, ".5"},
      {-0.5, "-.5"},      {12.25, "12.25"},     {100000.0, "100000"},
      {1e6, "1e06"},      {1.5e6, "1500000"},   {1e21, "1e21"},
      {0.0001, ".0001"},  {0.00001, "1e-05"},   {1.25e-7, "1.25e-07"},
      {0.1, ".1"},        {1.0 / 3, ".3333333333333333"},
      {123456789012.0, "123456789012"},        {-0.0, "-0"},
      {1e308, "1e308"},   {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, DoubleToString(c.value)) << c.text;
}

// Python's repr is the shortest text that reads back to the same double: our digits must
// be the same ones, and python must read our text back to exactly our value.
TEST(StringNumberConversionsTest, DoubleToStringIsShortestRoundTripByPython) {
  ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  // The fixed seed repeats the same sequence, so a failing value can be reproduced.
  std::mt19937_64 random(20240611);
  std::vector<double> values = {0.1, 0.2 + 0.1, 2.0 / 3, 1e-300, 6.02214076e23, 299792458.0};
  std::uniform_int_distribution<uint64_t> bits;
  while (values.size() < 300) {
    // Random bit patterns spread the values over signs and exponents far more widely than random
    // numbers from an interval would; infinities and NaNs are dropped because repr has no digits
    // for them.
    uint64_t raw = bits(random);
    double value;
    std::memcpy(&value, &raw, sizeof(value));
    if (std::isfinite(value)) values.push_back(value);
  }
  std::ostringstream input;
  for (double value : values) input << DoubleToString(value) << '\n';
  // For each line: does it read back, and are its significant digits repr's digits?
  const char* program = R"(
import sys
for line in open(sys.argv[1]).read().split():
    value = float(line)
    ours = line.lstrip('-').split('e')[0].replace('.', '').lstrip('0').rstrip('0') or '0'
    mantissa = repr(abs(value)).split('e')[0]
    theirs = mantissa.replace('.', '').lstrip('0').rstrip('0') or '0'
    print('ok' if ours == theirs else 'digits ' + line + ' ' + repr(value))
)";
  std::string verdicts = testing::RunPython(program, input.str());
  std::istringstream lines(verdicts);
  std::string line;
  size_t checked = 0;
  for (size_t i = 0; std::getline(lines, line); ++i, ++checked) {
    EXPECT_EQ("ok", line);
  }
  // The loop above checks just the lines that arrived, so the count catches a script that stopped
  // early.
  EXPECT_EQ(values.size(), checked);
  // And our own reader gets each value back bit for bit.
  for (double value : values) {
    double back = 0;
    std::string text = DoubleToString(value);
    // Gives a text such as ".1" or "-.5" its leading zero, placed after the minus sign if there is
    // one.
    if (text[0] == '.' || (text[0] == '-' && text[1] == '.')) {
      text.insert(text[0] == '-' ? 1 : 0, "0");
    }
    ASSERT_TRUE(StringToDouble(text, &back)) << text;
    EXPECT_EQ(value, back) << text;
  }
}

TEST(StringNumberConversionsTest, StringToDoubleIsStrict) {
  double value;
  EXPECT_TRUE(StringToDouble("1.5e3", &value));
  EXPECT_EQ(1500.0, value);
  // These texts break the strict form in turn: nothing to read, blanks at either end, a plus sign,
  // trailing characters, overflow, and names of non-finite values.
  for (const char* bad : {"", " 1", "1 ", "+1", "1x", "1e999", "nan", "inf"}) {
    EXPECT_FALSE(StringToDouble(bad, &value)) << bad;
  }
}

}  // namespace
}  // namespace base
