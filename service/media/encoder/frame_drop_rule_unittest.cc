#include "service/media/encoder/frame_drop_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace media {
namespace {

// Runs a stream of pictures ('K' key, 'p' other) through the rule at `level` and returns the
// ones that pass ('K'/'p') or not ('.').
std::string Passed(FrameDropRule* rule, const std::string& stream, int32_t level) {
  std::string out;
  for (char picture : stream)
    out += rule->Pass(picture == 'K', level) ? picture : '.';
  return out;
}

TEST(FrameDropRuleTest, LevelsCutGroupsOfPicturesToTheirKeyFrames) {
  struct Case {
    int32_t level;
    const char* expected;
  };
  const char* stream = "KpppKpppKpppKppp";
  const Case cases[] = {
      {0, "KpppKpppKpppKppp"},
      {1, "K...K...K...K..."},
      {2, "KpppK...KpppK..."},  // Groups 2 and 4 (even key-frame counts).
      {3, "KpppKpppK...Kppp"},
      {90, "KpppKpppKpppKppp"},
      {91, "................"},
      {-4, "KpppKpppKpppKppp"},
  };
  for (const Case& c : cases) {
    FrameDropRule rule;
    EXPECT_EQ(Passed(&rule, stream, c.level), c.expected) << c.level;
    EXPECT_EQ(rule.key_frame_count(), 4);
  }
}

TEST(FrameDropRuleTest, ALevelChangeTakesEffectAtTheNextKeyFrame) {
  FrameDropRule rule;
  EXPECT_EQ(Passed(&rule, "Kpp", 0), "Kpp");
  // Asked for between two key frames: the group that runs keeps the old level.
  EXPECT_EQ(Passed(&rule, "pp", 91), "pp");
  EXPECT_EQ(Passed(&rule, "Kpp", 91), "...");
  EXPECT_EQ(Passed(&rule, "pp", 0), "..");
  EXPECT_EQ(Passed(&rule, "Kp", 0), "Kp");
  // The key-frame count goes on across levels: the fourth group is even.
  EXPECT_EQ(Passed(&rule, "Kp", 2), "K.");
}

}  // namespace
}  // namespace media
