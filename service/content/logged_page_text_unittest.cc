#include "service/content/logged_page_text.h"

#include <string>

#include "gtest/gtest.h"

namespace content {
namespace {

TEST(LoggedPageTextTest, LongTextsAreCutWithTheirLengthNoted) {
  const std::string exact(kMaxLoggedPageTextBytes, 'a');
  EXPECT_EQ(LoggedPageText(exact), exact);
  EXPECT_EQ(LoggedPageText("{\"up_token\":\"secret\"}"), "{\"up_token\":\"\"}");

  const std::string longer = exact + "b";
  EXPECT_EQ(LoggedPageText(longer), exact + "... (4097 bytes)");

  // "直" is three bytes: a cut through it falls before it.
  const std::string wide = std::string(kMaxLoggedPageTextBytes - 1, 'a') + "直播";
  EXPECT_EQ(LoggedPageText(wide),
            std::string(kMaxLoggedPageTextBytes - 1, 'a') + "... (" +
                std::to_string(wide.size()) + " bytes)");
}

// A token's value across the cut shows none of itself: the blanking comes first. (The raw
// text's value begins 8 bytes before the limit.)
TEST(LoggedPageTextTest, TokensAreBlankedBeforeTheCut) {
  const std::string padding(kMaxLoggedPageTextBytes - 28, 'p');
  const std::string text =
      "{\"a\":\"" + padding + "\",\"up_token\":\"SECRET-VALUE\",\"token\":\"SECRET\"}";
  const std::string logged = LoggedPageText(text);
  EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged.substr(logged.size() - 60);
}

}  // namespace
}  // namespace content
