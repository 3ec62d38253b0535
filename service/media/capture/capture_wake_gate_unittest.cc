/*
 * Runs scripted timelines of pictures and sound packets through a gate and checks which sounds may
 * wake. A picture only records its wake-up through NoteWake; a sound asks SoundWakes, and a true
 * answer itself becomes the wake-up that later sounds are measured from. The posts of a case
 * therefore depend on each other and must run in order on one gate, while each case starts with a
 * new one.
 */
#include "service/media/capture/capture_wake_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

struct Post {
  bool picture;  // else a sound packet
  int at_ms;
  bool wakes;    // expected of a sound packet; a picture always wakes
};

struct Case {
  const char* name;
  std::vector<Post> posts;
};

TEST(CaptureWakeGateTest, SoundWakesOnlyAnIntervalAfterTheLastWakeUp) {
  // The times in the table are worked out for 70 ms, so another interval stops the test here
  // instead of failing row after row.
  ASSERT_EQ(CaptureWakeGate::kAudioWakeInterval.InMilliseconds(), 70);
  // In the second case the wake-up at 75 moves the next one to 145, so 144 stays silent; a fixed
  // grid of 70 ms would have woken at 140.
  const Case cases[] = {
      {"10 ms packets: one in seven",
       {{false, 0, true}, {false, 10, false}, {false, 20, false}, {false, 30, false},
        {false, 40, false}, {false, 50, false}, {false, 60, false}, {false, 70, true},
        {false, 80, false}, {false, 140, true}}},
      {"packets late and early: the interval runs from the last wake-up",
       {{false, 0, true}, {false, 69, false}, {false, 75, true}, {false, 144, false},
        {false, 145, true}}},
      {"a picture's wake-up counts",
       {{false, 0, true}, {true, 50, true}, {false, 70, false}, {false, 110, false},
        {false, 120, true}}},
      {"pictures at 15 a second: the sound rides on them",
       {{true, 0, true}, {false, 10, false}, {false, 60, false}, {true, 67, true},
        {false, 70, false}, {false, 130, false}, {true, 133, true}, {false, 140, false},
        {false, 200, false}, {true, 200, true}, {false, 210, false}}},
      {"a camera that stops: the sound wakes again an interval after its last picture",
       {{true, 0, true}, {false, 40, false}, {false, 69, false}, {false, 70, true},
        {false, 100, false}, {false, 140, true}}},
      {"a burst after a stall: its first packet wakes",
       {{false, 0, true}, {false, 500, true}, {false, 500, false}, {false, 501, false},
        {false, 570, true}}},
      {"80 ms packets: every one",
       {{false, 0, true}, {false, 80, true}, {false, 160, true}}},
      {"a clock reading before the last wake-up wakes",
       {{false, 100, true}, {false, 90, true}, {false, 95, false}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    CaptureWakeGate gate;
    // Far from the clock's zero, as a machine's monotonic clock is.
    const base::TimeTicks origin =
        base::TimeTicks() + base::TimeDelta::FromSeconds(86400);
    for (const Post& post : test.posts) {
      const base::TimeTicks now = origin + base::TimeDelta::FromMilliseconds(post.at_ms);
      if (post.picture)
        gate.NoteWake(now);
      else
        EXPECT_EQ(gate.SoundWakes(now), post.wakes) << "sound at " << post.at_ms << " ms";
    }
  }
}

TEST(CaptureWakeGateTest, TheFirstSoundWakesWhateverTheClockReads) {
  // Zero, negative and huge readings must not pass for a recent wake-up. Each one gets its own
  // gate, since a second sound on the same gate would no longer be the first.
  for (const int64_t at_us : {int64_t{0}, int64_t{1}, int64_t{-5}, int64_t{1} << 62}) {
    CaptureWakeGate gate;
    EXPECT_TRUE(gate.SoundWakes(base::TimeTicks::FromInternalValue(at_us))) << at_us;
  }
}

}  // namespace
}  // namespace media
