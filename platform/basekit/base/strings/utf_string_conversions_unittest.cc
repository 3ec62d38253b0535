/*
 * Checks the conversions against fixed texts, against Python's encoder and on malformed input. The
 * malformed cases use the pointer forms, because only those report validity. The other tests go
 * through the overloads that return a string.
 */
#include "base/strings/utf_string_conversions.h"

#include <string>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(UtfStringConversionsTest, RoundTripsAllPlanes) {
  const std::string text = "ascii \xE7\x9B\xB4\xE6\x92\xAD \xF0\x9F\x98\x80 \xC3\xA9";
  std::u16string wide = UTF8ToUTF16(text);
  EXPECT_EQ(u"ascii 直播 \U0001F600 é", wide);
  EXPECT_EQ(text, UTF16ToUTF8(wide));
  EXPECT_EQ(text, WideToUTF8(UTF8ToWide(text)));
}

// Python's UTF-16 encoder decides what the units of a text are.
TEST(UtfStringConversionsTest, UnitsAgreeWithPython) {
  ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  // The text sits on the edges of the encodings: U+007F and U+0080 on either side of the one-byte
  // limit, U+FFFF as the last single unit, and U+1F600, which needs a pair.
  const std::string text = "a\xE7\x9B\xB4\xF0\x9F\x98\x80\x7F\xC2\x80\xEF\xBF\xBF";
  std::string units = testing::RunPython(
      "import sys\n"
      "data = open(sys.argv[1], 'rb').read().decode('utf-8').encode('utf-16-le')\n"
      "print(' '.join('%04x' % int.from_bytes(data[i:i+2], 'little')"
      " for i in range(0, len(data), 2)))\n",
      text);
  std::string ours;
  for (char16_t unit : UTF8ToUTF16(text)) {
    char buffer[8];
    snprintf(buffer, sizeof(buffer), "%s%04x", ours.empty() ? "" : " ", unsigned{unit});
    ours += buffer;
  }
  // Python's print ends its line with a newline, so one is added here.
  EXPECT_EQ(ours + "\n", units);
}

TEST(UtfStringConversionsTest, MalformedInputIsReplacedAndReported) {
  // The number of replacements follows from the one-byte skip: E7 9B fails at E7 for want of a
  // third byte, then 9B fails as a lead, which gives two.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated", "a\xE7\x9B", u"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    EXPECT_FALSE(UTF8ToUTF16(c.utf8.data(), c.utf8.size(), &out)) << c.name;
    EXPECT_EQ(c.expected, out) << c.name;
  }
  std::string narrow;
  // 0xD800 is followed by y and 0xDC00 has no high surrogate before it, so each becomes EF BF BD.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
  EXPECT_FALSE(UTF16ToUTF8(lone, 4, &narrow));
  EXPECT_EQ("x\xEF\xBF\xBDy\xEF\xBF\xBD", narrow);
}

TEST(UtfStringConversionsTest, EmbeddedNulSurvives) {
  // The length is given because the literal alone would end at the zero.
  std::string text("a\0b", 3);
  EXPECT_EQ(3u, UTF8ToUTF16(text).size());
  EXPECT_EQ(text, UTF16ToUTF8(UTF8ToUTF16(text)));
}

TEST(UtfStringConversionsTest, AsciiHelpers) {
  EXPECT_EQ(u"abc", ASCIIToUTF16("abc"));
  EXPECT_EQ("a?c", UTF16ToASCII(u"a\u00E9c"));
}

}  // namespace
}  // namespace base
