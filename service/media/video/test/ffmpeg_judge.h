// ffmpeg as the judge of the video processor's pictures: raw files in a test's own folder,
// PSNR by ffmpeg's psnr filter.
#ifndef SERVICE_MEDIA_VIDEO_TEST_FFMPEG_JUDGE_H_
#define SERVICE_MEDIA_VIDEO_TEST_FFMPEG_JUDGE_H_

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace media::test {

namespace tools = sorvetil::media_tools;

// A folder of its own for one test, removed with the fixture; fails the test when ffmpeg is
// missing.
class FfmpegJudgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools::ToolInPath("ffmpeg")) << tools::MissingToolText("ffmpeg");
    char pattern[] = "/tmp/video_judge_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { tools::RunCapture("rm -rf '" + folder_ + "'"); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Runs ffmpeg with `arguments` (quiet, no input from the terminal); its exit status.
  static int Ffmpeg(const std::string& arguments, std::string* output = nullptr) {
    int status = -1;
    const std::string out =
        tools::RunCapture("ffmpeg -nostdin -hide_banner -loglevel error " + arguments + " 2>&1",
                          &status);
    if (output) *output = out;
    return status;
  }

  // ffmpeg's average PSNR in dB of two raw pictures (1000 when identical); < 0 on failure.
  double Psnr(const std::string& a, const std::string& b, int width, int height,
              const std::string& pixel_format = "yuv420p") const {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string input = " -f rawvideo -pix_fmt " + pixel_format + " -s " + size + " -i ";
    int status = -1;
    const std::string out = tools::RunCapture(
        "ffmpeg -nostdin -hide_banner -loglevel info" + input + a + input + b +
            " -lavfi psnr -f null - 2>&1",
        &status);
    const size_t at = out.find("average:");
    if (status != 0 || at == std::string::npos) {
      ADD_FAILURE() << out;
      return -1;
    }
    const std::string value = out.substr(at + 8, out.find(' ', at) - at - 8);
    return value == "inf" ? 1000.0 : std::stod(value);
  }

  std::string folder_;
};

}  // namespace media::test

#endif  // SERVICE_MEDIA_VIDEO_TEST_FFMPEG_JUDGE_H_
