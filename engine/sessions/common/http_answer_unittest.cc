/*
 * Checks both helpers at the edges of their ranges: statuses around 200 and 299, and body lengths
 * of zero and below.
 */
#include "engine/sessions/common/http_answer.h"

#include "gtest/gtest.h"

namespace ostrel {
namespace {

TEST(HttpAnswerTest, OnlyTwoHundredsAreSuccess) {
  const struct {
    int status;
    bool success;
  } kCases[] = {{0, false},   {-1, false},  {199, false}, {200, true},
                {204, true},  {299, true},  {300, false}, {400, false}};
  for (const auto& c : kCases) EXPECT_EQ(IsHttpSuccess(c.status), c.success) << c.status;
}

TEST(HttpAnswerTest, BodyTextKeepsExactlyTheGivenBytes) {
  // The zero byte in second place would cut the text to "a" if the length were ignored.
  const char kBody[] = {'a', '\0', 'b', 'c'};
  EXPECT_EQ(HttpBodyText(kBody, 4), std::string(kBody, 4));
  EXPECT_EQ(HttpBodyText(kBody, 1), "a");
  EXPECT_EQ(HttpBodyText(kBody, 0), "");
  EXPECT_EQ(HttpBodyText(kBody, -5), "");
  EXPECT_EQ(HttpBodyText(nullptr, 4), "");
}

}  // namespace
}  // namespace ostrel
