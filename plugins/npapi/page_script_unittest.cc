/*
 * Compares the escaped texts with hand-written expectations: string literals row by row, then
 * device-list JSON and the URL prefix.
 */
#include "plugins/npapi/page_script.h"

#include <string>

#include "gtest/gtest.h"

namespace npapi {
namespace {

TEST(PageScriptTest, TextLiterals) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"plain 文字", "\"plain 文字\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"cr\rlf\n", "\"cr\\rlf\\n\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
      {"\xE2\x80\xAA", "\"\xE2\x80\xAA\""},  // other characters of that block stay
      {"\xE2\x80", "\"\xE2\x80\""},          // a cut sequence at the end stays as it is
      {"100%", "\"100\\u0025\""},
      {"%22);x();//", "\"\\u002522);x();//\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\t\x1f\x7f", "\"\\u0009\\u001F\\u007F\""},
  };
  // The input is printed on failure, as the loop alone would not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(ScriptTextLiteral(c.in), c.out) << c.in;
}

TEST(PageScriptTest, JsonKeepsItsOwnEscapesAndLosesPercentAndSeparators) {
  EXPECT_EQ(ScriptSafeJson("[{\"id\":-1,\"name\":\"a\\\"%41\xE2\x80\xA8\"}]"),
            "[{\"id\":-1,\"name\":\"a\\\"\\u002541\\u2028\"}]");
  EXPECT_EQ(ScriptSafeJson("[]"), "[]");
  EXPECT_EQ(JavaScriptUrl("DVPlugin.StopDone()"), "javascript:DVPlugin.StopDone()");
}

}  // namespace
}  // namespace npapi
