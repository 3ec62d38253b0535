/*
 * Checks how NPArguments converts page values, with one table for the double to int32 rule and one
 * that reads every kind of variant through all four accessors. The small builders pair a type tag
 * with its union member, as the accessors trust the tag.
 */
#include "plugins/npapi/np_arguments.h"

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace npapi {
namespace {

NPVariant Int(int32_t v) {
  NPVariant variant;
  variant.type = NPVariantType_Int32;
  variant.value.intValue = v;
  return variant;
}
NPVariant Double(double v) {
  NPVariant variant;
  variant.type = NPVariantType_Double;
  variant.value.doubleValue = v;
  return variant;
}
NPVariant Bool(bool v) {
  NPVariant variant;
  variant.type = NPVariantType_Bool;
  variant.value.boolValue = v;
  return variant;
}
// The variant borrows the characters, so the array behind `v` must outlive it.
NPVariant Text(const char* v, uint32_t length) {
  NPVariant variant;
  variant.type = NPVariantType_String;
  variant.value.stringValue = {v, length};
  return variant;
}

// Expected values follow from the low 32 bits. For -2147483649 these are 0x7FFFFFFF, hence
// 2147483647; for 4294967295 they are 0xFFFFFFFF, hence -1.
TEST(NpArgumentsTest, DoublesTruncateThrough64BitsAndWrapTo32) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {2.9, 2},          {-2.9, -2},
      {0.5, 0},          {-0.0, 0},
      {2147483647.0, 2147483647},
      {2147483648.0, -2147483647 - 1},   // an id a page computed unsigned keeps its bits
      {4294967295.0, -1}, {4294967297.5, 1},
      {-2147483649.0, 2147483647},
      {9223372036854774784.0, -1024},  // the largest double below 2^63 is 2^63 - 1024
      {9223372036854775808.0, 0},  // 2^63: beyond int64
      {-9223372036854775808.0, 0}, // -2^63 itself is an int64; its low bits are 0
      {1e300, 0},        {-1e300, 0},
      {inf, 0},          {-inf, 0},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.in;
}

TEST(NpArgumentsTest, EachConversionOfEachType) {
  // Six bytes count as text: a, a NUL, b and three bytes of one UTF-8 character. The NUL in the
  // middle shows whether the length is used rather than a terminator.
  const char utf8[] = "a\0b\xE4\xBD\xA0";
  NPVariant none;
  none.type = NPVariantType_Void;
  NPVariant null;
  null.type = NPVariantType_Null;
  NPVariant object;
  object.type = NPVariantType_Object;
  object.value.objectValue = nullptr;
  // The sixth variant claims nine characters behind a null pointer and must still read as empty.
  const NPVariant args[] = {Int(-5), Double(-7.9), Bool(true), Bool(false), Text(utf8, 6),
                            Text(nullptr, 9), none, null, object};
  // The count matches the array, so indexes 0 to 8 exist and 9 is the first one missing.
  const NPArguments a(args, 9);
  const struct {
    int index;
    const char* text;
    size_t text_length;
    int32_t integer;
    bool flag;
    double number;
  } rows[] = {
      {0, "", 0, -5, true, -5.0},
      {1, "", 0, -7, true, -7.9},
      {2, "", 0, 0, true, 0.0},
      {3, "", 0, 0, false, 0.0},
      {4, utf8, 6, 0, false, 0.0},
      {5, "", 0, 0, false, 0.0},
      {6, "", 0, 0, false, 0.0},
      {7, "", 0, 0, false, 0.0},
      {8, "", 0, 0, false, 0.0},
      {9, "", 0, 0, false, 0.0},    // missing
      {100, "", 0, 0, false, 0.0},  // far beyond the count
  };
  // A row's index is the argument it reads. Row 1 holds -7.9, which Int truncates to -7, Flag
  // takes as true and Double returns unchanged.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    // Built with an explicit length, since a plain C string would end at the NUL of row 4.
    EXPECT_EQ(a.Text(row.index), std::string(row.text, row.text_length));
    EXPECT_EQ(a.Int(row.index), row.integer);
    EXPECT_EQ(a.Flag(row.index), row.flag);
    EXPECT_EQ(a.Double(row.index), row.number);
  }
  // A null array has no arguments, whatever count comes with it.
  EXPECT_EQ(NPArguments(nullptr, 5).count(), 0u);
  // Had the count of 5 been kept, index 0 would pass the range check and lead to a read through
  // the null array.
  EXPECT_EQ(NPArguments(nullptr, 5).Text(0), "");
}

}  // namespace
}  // namespace npapi
