// Three seconds of the whole capture pipeline over the synthetic devices (longer, until 30
// pictures came, on a loaded machine): pictures reach the renderer at the camera's rate and
// come back composed, never more than two wait, and the files it writes are accepted by
// pngcheck and ffprobe.
#include "testing/capture_pipeline/capture_pipeline_run.h"

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace capture_pipeline {
namespace {

using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

TEST(CapturePipelineRunTest, ThreeSecondsFromTheSyntheticDevices) {
  for (const char* tool : {"pngcheck", "ffprobe"})
    ASSERT_TRUE(ToolInPath(tool)) << MissingToolText(tool);
  char folder[] = "/tmp/capture_pipeline-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  RunOptions options;
  options.seconds = 3;
  options.min_pictures = 30;
  options.preview_png = std::string(folder) + "/preview.png";
  options.microphone_wav = std::string(folder) + "/mic.wav";
  const RunResult r = RunCapturePipeline(options);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.loopback_started);
  EXPECT_EQ(r.output_format.width, 640);
  EXPECT_EQ(r.output_format.height, 480);
  EXPECT_EQ(r.device_width, 640);
  EXPECT_EQ(r.device_height, 480);
  EXPECT_EQ(r.audio_format.sample_rate(), 48000);
  // The camera's 15 pictures a second, give or take the start.
  EXPECT_GE(r.pictures_delivered, 30u);
  EXPECT_LE(r.pictures_delivered, static_cast<uint64_t>(15 * r.seconds_run + 15))
      << r.seconds_run << " s";
  EXPECT_EQ(r.pictures_composed + r.pictures_dropped, r.pictures_delivered);
  EXPECT_EQ(r.previews, r.pictures_composed);
  EXPECT_LE(r.most_waiting, 2);
  EXPECT_EQ(r.preview_width, 360);
  EXPECT_EQ(r.preview_height, 640);
  EXPECT_GT(r.last_level, 0.0);
  ASSERT_TRUE(r.files_written);

  int status = 0;
  const std::string png = RunCapture("pngcheck '" + options.preview_png + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << png;
  EXPECT_NE(png.find("(360x640, 24-bit RGB"), std::string::npos) << png;
  const std::string wav = RunCapture(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration "
      "-of default=noprint_wrappers=1 '" + options.microphone_wav + "' 2>&1",
      &status);
  EXPECT_EQ(status, 0) << wav;
  EXPECT_NE(wav.find("codec_name=pcm_s16le"), std::string::npos) << wav;
  EXPECT_NE(wav.find("sample_rate=48000"), std::string::npos) << wav;
  EXPECT_NE(wav.find("channels=2"), std::string::npos) << wav;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace capture_pipeline
