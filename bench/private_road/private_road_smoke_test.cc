// A short run of the private road's benchmark, judged on facts only: every tag the sender was
// given reaches the sink, the bytes are those the FLV framing adds up to, and the joined stream
// decodes to the clip's own pictures; both in real time and after a stall with a backlog.
// The ffmpeg side of the benchmark delivers a sound FLV stream to the same sink.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/private_road/ffmpeg_flv_run.h"
#include "bench/private_road/flv_clip.h"
#include "bench/private_road/private_road_run.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace bench {
namespace {

using sorvetil::media_tools::FrameHashes;
using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

constexpr int kClipSeconds = 4;
constexpr double kRunSeconds = 3;

class PrivateRoadSmokeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ToolInPath("ffmpeg")) << MissingToolText("ffmpeg");
    char dir[] = "/tmp/private_road_smoke_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = new std::string(dir);
    std::string error;
    ASSERT_TRUE(MakeClip(Path("clip.flv"), kClipSeconds, 320, 240, &error)) << error;
    auto clip = LoadFlvClip(Path("clip.flv"), &error);
    ASSERT_TRUE(clip) << error;
    clip_ = new FlvClip(std::move(*clip));
    road_ = new PrivateRoadBench();
    ASSERT_TRUE(road_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete road_;
    delete clip_;
    if (dir_ != nullptr)
      RunCapture("rm -rf " + *dir_);
    delete dir_;
  }

  static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

  // The md5 of every decoded picture of the first `frames` of `file`.
  static std::vector<std::string> PictureHashes(const std::string& file, size_t frames) {
    int status = -1;
    const std::string output = RunCapture("ffmpeg -nostdin -v error -i " + file +
                                              " -map 0:v -frames:v " + std::to_string(frames) +
                                              " -f framemd5 - 2>/dev/null",
                                          &status);
    EXPECT_EQ(status, 0);
    return FrameHashes(output);
  }

  void ExpectDelivered(const PrivateRunFigures& run, const std::string& joined) {
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.sink.error, "");
    EXPECT_EQ(run.sink.flv_error, "");
    EXPECT_EQ(run.sink.counts.requests, 1u);
    EXPECT_EQ(run.sink.counts.payload_bytes, run.expected_payload_bytes);
    EXPECT_EQ(run.sink.counts.video_tags, run.video_units + 1);
    EXPECT_EQ(run.sink.counts.audio_tags, run.audio_frames + 1);
    EXPECT_EQ(run.sink.counts.script_tags, 1u);
    int status = -1;
    EXPECT_EQ(RunCapture("ffmpeg -nostdin -v error -i " + joined + " -f null - 2>&1", &status),
              "");
    EXPECT_EQ(status, 0);
    size_t pictures = 0;
    for (size_t i = 0; i < clip_->CountWithin(kRunSeconds); ++i) pictures += clip_->units[i].video;
    const std::vector<std::string> ours = PictureHashes(joined, pictures);
    EXPECT_EQ(ours.size(), pictures);
    EXPECT_EQ(ours, PictureHashes(Path("clip.flv"), pictures));
  }

  static std::string* dir_;
  static FlvClip* clip_;
  static PrivateRoadBench* road_;
};

std::string* PrivateRoadSmokeTest::dir_ = nullptr;
FlvClip* PrivateRoadSmokeTest::clip_ = nullptr;
PrivateRoadBench* PrivateRoadSmokeTest::road_ = nullptr;

TEST_F(PrivateRoadSmokeTest, RealTimeStreamArrivesWhole) {
  PrivateRunOptions options;
  options.seconds = kRunSeconds;
  options.joined_path = Path("real_time.flv");
  ExpectDelivered(road_->Run(*clip_, options), options.joined_path);
}

TEST_F(PrivateRoadSmokeTest, BacklogAfterAStallArrivesWhole) {
  PrivateRunOptions options;
  options.seconds = kRunSeconds;
  options.real_time = false;
  options.stall_ms = 1000;
  options.joined_path = Path("backlog.flv");
  const PrivateRunFigures run = road_->Run(*clip_, options);
  ExpectDelivered(run, options.joined_path);
  // The backlog was in the sender's queue when the sink read again.
  EXPECT_GT(run.queued_after_feed, 0);
  EXPECT_LT(run.fed_end_s, run.sink.stall_end_s);
}

TEST_F(PrivateRoadSmokeTest, FfmpegSideDeliversASoundStream) {
  const FfmpegRunFigures run = RunFfmpegFlv(Path("clip.flv"), kRunSeconds, Path("ffmpeg.flv"));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.sink.error, "");
  EXPECT_EQ(run.sink.flv_error, "");
  EXPECT_GT(run.cpu_s, 0);
  // A stream fed at its own pace waits between its units.
  EXPECT_GT(run.usage.voluntary, 0);
  EXPECT_GT(run.sink.counts.video_tags, 60u);
  EXPECT_GT(run.sink.counts.audio_tags, 100u);
}

}  // namespace
}  // namespace bench
