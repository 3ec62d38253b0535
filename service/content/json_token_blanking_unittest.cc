#include "service/content/json_token_blanking.h"

#include <string>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace content {
namespace {

TEST(JsonTokenBlankingTest, BlanksTheValueOfEveryTokenMember) {
  const struct {
    const char* text;
    const char* blanked;
  } cases[] = {
      {R"({"stream_id":"1","up_token":"s3cr3t","app_id":"a"})",
       R"({"stream_id":"1","up_token":"","app_id":"a"})"},
      {R"({"alias":"x","token":"s3cr3t"})", R"({"alias":"x","token":""})"},
      {R"({ "Up_Token" :	"s", "UploadToken": "t" })", R"({ "Up_Token" :	"", "UploadToken": "" })"},
      // Escapes in a name or a value.
      {R"({"up\u005Ftoken":"s","token":"a\"b\\"})", R"({"up\u005Ftoken":"","token":""})"},
      // A value of any kind goes whole.
      {R"({"token":12345,"x":1})", R"({"token":"","x":1})"},
      {R"({"token":{"inner":"s","n":[1,"]"]},"x":1})", R"({"token":"","x":1})"},
      {R"({"token":[ "s", {"a":"}"} ],"x":1})", R"({"token":"","x":1})"},
      {R"({"token":null})", R"({"token":""})"},
      // Nested members, and texts that only look like names.
      {R"({"a":{"token":"s"},"b":"token","c":["token"]})",
       R"({"a":{"token":""},"b":"token","c":["token"]})"},
      {R"({"tokens":"kept","tokenx":"kept"})", R"({"tokens":"kept","tokenx":"kept"})"},
      // Broken texts: an open value is cut at the end, nothing after the name survives.
      {R"({"up_token":"s3cr3t)", R"({"up_token":"")"},
      {R"({"up_token":)", R"({"up_token":"")"},
      {R"({"up_token")", R"({"up_token")"},
      {R"("token":"s")", R"("token":"")"},
      {R"({"tok\)", R"({"tok\)"},
      {"", ""},
      {"plain text with token: s", "plain text with token: s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BlankTokenValues(c.text), c.blanked);
  }
}

// python3's json module reads each blanked text back: the token members hold empty texts,
// every other member is as it was.
TEST(JsonTokenBlankingTest, BlankedJsonStaysJsonWithTheOtherMembersIntact) {
  ASSERT_TRUE(base::testing::HaveTool("python3")) << base::testing::MissingToolText("python3");
  const std::string original =
      R"({"stream_id":"12","up_token":"a\"b","app_id":"9","nested":{"Token":[1,2,{"x":"]"}],)"
      R"("keep":"直播 \u2028"},"list":[{"token":7},"token"],"n":1.5e3})";
  const std::string blanked = BlankTokenValues(original);
  int status = -1;
  const std::string verdict = base::testing::RunPython(
      "import json, sys\n"
      "original, blanked = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
      "def clean(v):\n"
      "    if isinstance(v, dict):\n"
      "        return {k: ('' if k.lower().endswith('token') else clean(x)) for k, x in v.items()}\n"
      "    if isinstance(v, list):\n"
      "        return [clean(x) for x in v]\n"
      "    return v\n"
      "print(json.loads(blanked) == clean(json.loads(original)))\n",
      original + "\n" + blanked, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "True\n") << blanked;
}

}  // namespace
}  // namespace content
