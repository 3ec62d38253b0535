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
  ASSERT_EQ(CaptureWakeGate::kAudioWakeInterval.InMilliseconds(), 20);
  const Case cases[] = {
      {"10 ms packets: every second one",
       {{false, 0, true}, {false, 10, false}, {false, 20, true}, {false, 30, false},
        {false, 40, true}}},
      {"packets late and early: the interval runs from the last wake-up",
       {{false, 0, true}, {false, 19, false}, {false, 25, true}, {false, 44, false},
        {false, 45, true}}},
      {"a picture's wake-up counts",
       {{false, 0, true}, {true, 15, true}, {false, 20, false}, {false, 30, false},
        {false, 35, true}}},
      {"a burst after a stall: its first packet wakes",
       {{false, 0, true}, {false, 500, true}, {false, 500, false}, {false, 501, false},
        {false, 520, true}}},
      {"40 ms packets: every one",
       {{false, 0, true}, {false, 40, true}, {false, 80, true}}},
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
  for (const int64_t at_us : {int64_t{0}, int64_t{1}, int64_t{-5}, int64_t{1} << 62}) {
    CaptureWakeGate gate;
    EXPECT_TRUE(gate.SoundWakes(base::TimeTicks::FromInternalValue(at_us))) << at_us;
  }
}

}  // namespace
}  // namespace media
