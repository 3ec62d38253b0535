#include "base/strings/utf_string_conversion_utils.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// Where the reader stops matters as much as what it reads: callers copy the bytes up to there,
// or replace the one byte of a broken sequence and go on.
TEST(UtfStringConversionUtilsTest, ReadsOneSequenceOrSkipsOneByte) {
  const struct {
    std::string bytes;
    bool ok;
    char32_t code_point;
    size_t end;
  } kCases[] = {
      {"A", true, U'A', 1},
      {"\xC3\xA9x", true, 0xE9, 2},
      {"\xE2\x82\xAC", true, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
      {"\xC3", false, 0, 1},               // cut short by the end
      {"\xE2\x82", false, 0, 1},           // cut short by the end
      {"\xC3(", false, 0, 1},              // a follow byte that is not one
      {"\xC0\x80", false, 0, 1},           // overlong
      {"\xED\xA0\x80", false, 0, 1},       // a surrogate
      {"\xF4\x90\x80\x80", false, 0, 1},   // beyond U+10FFFF
      {"\x80", false, 0, 1},               // a follow byte alone
      {"\xFF", false, 0, 1},
  };
  for (const auto& c : kCases) {
    size_t pos = 0;
    char32_t code_point = 0;
    EXPECT_EQ(ReadUnicodeCharacter(c.bytes.data(), c.bytes.size(), &pos, &code_point), c.ok)
        << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(pos, c.end) << ::testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(code_point, c.code_point) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(UtfStringConversionUtilsTest, WritesEachFormInBothEncodings) {
  const struct {
    char32_t code_point;
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {U'A', "A", u"A"},
      {0xE9, "\xC3\xA9", u"\u00E9"},
      {0x20AC, "\xE2\x82\xAC", u"\u20AC"},
      {0x1F600, "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : kCases) {
    std::string utf8;
    std::u16string utf16;
    WriteUnicodeCharacter(c.code_point, &utf8);
    WriteUnicodeCharacter(c.code_point, &utf16);
    EXPECT_EQ(utf8, c.utf8) << static_cast<uint32_t>(c.code_point);
    EXPECT_EQ(utf16, c.utf16) << static_cast<uint32_t>(c.code_point);
  }
}

}  // namespace
}  // namespace base
