/*
 * Plays short sequences of tasks through the wake rule and checks the post answered at each step.
 * The backlog's answers are scripted by hand, with no real backlog or thread, so a case can also
 * stand for a run taken in the meantime. Steps build on each other, as the rule remembers whether
 * a run waits unwoken.
 */
#include "service/media/encoder/encoder_wake_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace media {
namespace {

using Kind = EncodeBacklog::Kind;
using Post = EncoderWakeRule::Post;

struct Step {
  Kind kind;
  bool run_needed;  // what the backlog's Add answered
  Post post;
};

// In the first case packet one needs a run and is posted unwoken; packet two needs none, yet wakes
// because that run still waits. This clears the bit, so packet three waits again.
TEST(EncoderWakeRuleTest, ALoneAudioPacketWaitsForTheNextTask) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"sound in twos: the second wakes",
       {{Kind::kAudio, true, Post::kUnwoken}, {Kind::kAudio, false, Post::kWaking},
        {Kind::kAudio, true, Post::kUnwoken}, {Kind::kAudio, false, Post::kWaking}}},
      {"a picture wakes, and takes a waiting packet along",
       {{Kind::kPicture, true, Post::kWaking}, {Kind::kAudio, true, Post::kUnwoken},
        {Kind::kPicture, false, Post::kWaking}}},
      {"a control task wakes",
       {{Kind::kAudio, true, Post::kUnwoken}, {Kind::kControl, false, Post::kWaking}}},
      {"what the woken run takes needs no post",
       {{Kind::kPicture, true, Post::kWaking}, {Kind::kAudio, false, Post::kNone},
        {Kind::kAudio, false, Post::kNone}, {Kind::kPicture, false, Post::kNone}}},
      {"a run the thread found by other means: the next packet waits again",
       {{Kind::kAudio, true, Post::kUnwoken}, {Kind::kAudio, false, Post::kWaking},
        {Kind::kAudio, true, Post::kUnwoken}}},
      {"a run asked for while the last one waits unwoken wakes",
       {{Kind::kAudio, true, Post::kUnwoken}, {Kind::kAudio, true, Post::kWaking}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh rule for each case, so no waiting run carries over.
    EncoderWakeRule rule;
    for (size_t i = 0; i < test.steps.size(); ++i) {
      const Step& step = test.steps[i];
      EXPECT_EQ(rule.Next(step.kind, step.run_needed), step.post) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace media
