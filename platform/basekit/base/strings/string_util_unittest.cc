/*
 * Exercises the ASCII text helpers together with splitting, joining and printf-style formatting.
 * The cases lean on the edges: blank and empty text, a suffix longer than the text, and
 * replacements that contain what is searched for.
 */
#include "base/strings/string_util.h"

#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringUtilTest, TrimWhitespaceReportsWhichEndsChanged) {
  const struct {
    const char* input;
    TrimPositions positions;
    const char* output;
    TrimPositions changed;
  } cases[] = {
      {" \t a b \r\n", TRIM_ALL, "a b", TRIM_ALL},
      {" a ", TRIM_LEADING, "a ", TRIM_LEADING},
      {" a ", TRIM_TRAILING, " a", TRIM_TRAILING},
      {"a", TRIM_ALL, "a", TRIM_NONE},
      {"   ", TRIM_ALL, "", TRIM_ALL},
      {"", TRIM_ALL, "", TRIM_NONE},
  };
  for (const auto& c : cases) {
    // The old content must vanish even when the result is empty, which is why out starts as
    // "junk".
    std::string out = "junk";
    EXPECT_EQ(c.changed, TrimWhitespaceASCII(c.input, c.positions, &out)) << c.input;
    EXPECT_EQ(c.output, out) << '"' << c.input << '"';
    // The overload returning a view has to agree with the one that fills a string.
    EXPECT_EQ(c.output, TrimWhitespaceASCII(c.input, c.positions));
  }
}

TEST(StringUtilTest, CaseAndPrefixes) {
  EXPECT_EQ("abc-xyz", ToLowerASCII("AbC-XyZ"));
  EXPECT_EQ("ABC", ToUpperASCII("abc"));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII("Register", "rEGISTER"));
  EXPECT_FALSE(EqualsCaseInsensitiveASCII("Register", "Registe"));
  EXPECT_TRUE(StartsWith("--channel_id", "--", CompareCase::SENSITIVE));
  EXPECT_FALSE(StartsWith("Tovani", "tov", CompareCase::SENSITIVE));
  EXPECT_TRUE(StartsWith("Tovani", "tov", CompareCase::INSENSITIVE_ASCII));
  EXPECT_TRUE(EndsWith("a.DLL", ".dll", CompareCase::INSENSITIVE_ASCII));
  // The suffix is longer than the text, so this must fail before a substring is taken.
  EXPECT_FALSE(EndsWith("a", "ba", CompareCase::SENSITIVE));
  EXPECT_TRUE(IsStringASCII("plain"));
  EXPECT_FALSE(IsStringASCII("\xC3\xA9"));
  EXPECT_FALSE(IsStringASCII(u"\u00E9"));
}

TEST(StringUtilTest, ReplaceDoesNotRescanReplacements) {
  std::string text = "a.a.a";
  ReplaceSubstringsAfterOffset(&text, 0, "a", "aa");
  EXPECT_EQ("aa.aa.aa", text);
  text = "x=1&x=2";
  // Offset 2 lies behind the first x, so the search finds just the one at index 4.
  ReplaceSubstringsAfterOffset(&text, 2, "x", "y");
  EXPECT_EQ("x=1&y=2", text);
  text = "abab";
  ReplaceFirstSubstringAfterOffset(&text, 0, "ab", "");
  EXPECT_EQ("ab", text);
  ReplaceSubstringsAfterOffset(&text, 0, "", "z");
  EXPECT_EQ("ab", text);
}

TEST(StringUtilTest, SplitAndJoin) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"a", "", "b"}), SplitString("a,,b", ',', KEEP_WHITESPACE, SPLIT_WANT_ALL));
  EXPECT_EQ((V{"a", "b"}), SplitString(" a , ,b ", ',', TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY));
  // One separator makes two pieces, both empty, unlike the empty text below, which makes none.
  EXPECT_EQ((V{"", ""}), SplitString(",", ',', KEEP_WHITESPACE, SPLIT_WANT_ALL));
  EXPECT_TRUE(SplitString("", ',', KEEP_WHITESPACE, SPLIT_WANT_ALL).empty());
  EXPECT_EQ("a b c", JoinString({"a", "b", "c"}, " "));
}

TEST(StringPrintfTest, FormatsShortAndLongResults) {
  EXPECT_EQ("%I64d-like: -42#7", StringPrintf("%%I64d-like: %lld#%d", -42LL, 7));
  // 5000 characters exceed StringAppendV's 256-byte stack buffer and force its second formatting
  // pass.
  std::string long_text(5000, 'x');
  EXPECT_EQ(long_text + "!", StringPrintf("%s!", long_text.c_str()));
  std::string appended = "a";
  StringAppendF(&appended, "%02X:%02X", 0x0A, 0xFF);
  EXPECT_EQ("a0A:FF", appended);
}

}  // namespace
}  // namespace base
