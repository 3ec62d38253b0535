#include "engine/sessions/upload/send_sequence_check.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct Step {
  int payload_type;
  uint16_t sequence;
  bool gap;
  int last_video_before;
  int last_audio_before;
};

// One stream of packets with its expected verdicts: the media are checked apart, a restart at
// 0 and the wrap after 0xffff pass, a jump or a repeat is a gap.
TEST(SendSequenceCheckTest, FlagsOnlyPacketsThatDoNotFollowTheLastOfTheirKind) {
  const Step steps[] = {
      {96, 10, false, -1, -1},     // first video packet
      {97, 500, false, 10, -1},    // first audio packet
      {96, 12, true, 10, 500},     // 11 is missing
      {96, 13, false, 12, 500},
      {97, 501, false, 13, 500},
      {96, 13, true, 13, 501},     // a repeat
      {96, 0, false, 13, 501},     // the packetizer restarted
      {96, 0xffff, true, 0, 501},
      {96, 0, false, 0xffff, 501},  // wrap
      {96, 1, false, 0, 501},
      {97, 0xffff, true, 1, 501},
      {97, 5, false, 1, 0xffff},   // anything after 0xffff passes
  };
  SendSequenceCheck check;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "pt " << step.payload_type << " seq " << step.sequence);
    const SendSequenceCheck::Result result = check.Check(step.payload_type, step.sequence);
    EXPECT_EQ(result.gap, step.gap);
    EXPECT_EQ(result.last_video, step.last_video_before);
    EXPECT_EQ(result.last_audio, step.last_audio_before);
  }
}

}  // namespace
}  // namespace ostrel
