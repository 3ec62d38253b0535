/*
 * Checks the WAV file while its sink is still open, and which sink a name and the environment
 * variable lead to. The second test changes the variable for the whole process, so it puts the
 * former value back at its end.
 */
#include "platform/cindral/wav_audio_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cindral/audio_output_choice.h"
#include "platform/cindral/cindral_test_support.h"

namespace cindral {
namespace {

using testing_support::ProbeStream;
using testing_support::ReadFileBytes;

TEST(WavAudioSinkTest, FfprobeReadsTheFormatAndTheLengthWhileItIsStillOpen) {
  // The process id keeps test runs that share a temporary directory apart.
  const std::string path = ::testing::TempDir() + "cindral_sink_" + std::to_string(getpid()) + ".wav";
  WavAudioSink sink(path);
  ASSERT_TRUE(sink.Open(44100, 2));
  // 4410 stereo frames, a tenth of a second at 44100 Hz.
  const std::vector<int16_t> samples(2 * 4410, 1000);
  sink.Write(samples.data(), 4410);
  sink.Write(samples.data(), 4410);
  EXPECT_EQ(ProbeStream(path, "codec_name"), "pcm_s16le");
  EXPECT_EQ(ProbeStream(path, "sample_rate"), "44100");
  EXPECT_EQ(ProbeStream(path, "channels"), "2");
  // Two writes of 4410 frames at 4 bytes each, behind the header: 35324 bytes.
  EXPECT_EQ(ReadFileBytes(path).size(), 44u + 2 * 4410 * 4);
  EXPECT_EQ(ProbeStream(path, "duration"), "0.200000");
  // A new format starts the file again.
  ASSERT_TRUE(sink.Open(48000, 1));
  sink.Write(samples.data(), 480);
  EXPECT_EQ(ProbeStream(path, "sample_rate"), "48000");
  // 1004 bytes, far fewer than before, so the old samples are really gone.
  EXPECT_EQ(ReadFileBytes(path).size(), 44u + 480 * 2);
  EXPECT_FALSE(sink.Open(0, 2));
  std::remove(path.c_str());
}

TEST(AudioOutputChoiceTest, OnlyListedNamesChooseTheFile) {
  const char* saved = getenv(kAudioSinkEnvironmentVariable);
  // Copied because changing the environment may invalidate what getenv returned; afterwards
  // `saved` just tells whether the variable was set.
  const std::string restore = saved ? saved : "";
  unsetenv(kAudioSinkEnvironmentVariable);
  EXPECT_EQ(ListAudioOutputs(), (std::vector<std::string>{"null"}));
  EXPECT_NE(dynamic_cast<NullAudioSink*>(CreateAudioSink("").get()), nullptr);

  setenv(kAudioSinkEnvironmentVariable, "/tmp/cindral_choice.wav", 1);
  EXPECT_EQ(ListAudioOutputs(), (std::vector<std::string>{"null", "/tmp/cindral_choice.wav"}));
  // The empty name means the default, which the variable has moved from the null sink to the file.
  EXPECT_NE(dynamic_cast<WavAudioSink*>(CreateAudioSink("").get()), nullptr);
  EXPECT_NE(dynamic_cast<WavAudioSink*>(CreateAudioSink("/tmp/cindral_choice.wav").get()), nullptr);
  EXPECT_NE(dynamic_cast<NullAudioSink*>(CreateAudioSink("null").get()), nullptr);
  // Not a device on the list: the default, never a file of the caller's naming.
  EXPECT_NE(dynamic_cast<WavAudioSink*>(CreateAudioSink("/tmp/elsewhere.wav").get()), nullptr);

  // The checks above are EXPECTs, which do not leave the test, so this runs even when one fails.
  if (saved)
    setenv(kAudioSinkEnvironmentVariable, restore.c_str(), 1);
  else
    unsetenv(kAudioSinkEnvironmentVariable);
}

}  // namespace
}  // namespace cindral
