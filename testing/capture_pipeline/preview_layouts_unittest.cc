// The renderer's 1-, 2- and 3-cell previews judged by outside tools: pngcheck accepts the PNG
// files, and every cell of the bottom-up picture is within 35 dB of ffmpeg's own area scaling
// of the same I420 input (scale=W:H:flags=area,format=bgr24,vflip). The inputs are ffmpeg's
// test sources softened as a lens would (gblur sigma 1.2): their one-pixel saturated edges,
// which no camera delivers, set libyuv's box filter 3 to 5 dB apart from ffmpeg's exact area
// weights (30 to 34 dB for the sharp sources) without telling anything about our layout. A cell
// compared without the flip, or with red and blue swapped, falls far below, so the verdict tells
// those faults apart.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/video/render_frame.h"
#include "service/media/video/test/i420_test_pictures.h"
#include "service/media/video/test/recording_render_delegate.h"
#include "testing/capture_pipeline/preview_png.h"
#include "testing/media_tools/outside_tool.h"

namespace capture_pipeline {
namespace {

using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::ReadFileBytes;
using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

struct Input {
  std::string file;  // Raw yuv420p.
  int width;
  int height;
};

double Psnr(const std::string& command) {
  int status = 0;
  const std::string out = RunCapture(command + " 2>&1", &status);
  std::smatch match;
  static const std::regex kAverage("average:([0-9.]+|inf)");
  if (status != 0 || !std::regex_search(out, match, kAverage)) {
    ADD_FAILURE() << command << "\n" << out;
    return 0;
  }
  return match[1] == "inf" ? 1000 : std::stod(match[1]);
}

class PreviewLayoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "pngcheck"})
      ASSERT_TRUE(ToolInPath(tool)) << MissingToolText(tool);
    char folder[] = "/tmp/preview_layouts-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = std::string(folder) + "/";
    camera_ = MakeInput("camera", "testsrc2=size=640x480,gblur=sigma=1.2", 640, 480);
    first_ = MakeInput("first", "smptehdbars=size=640x360,gblur=sigma=1.2", 640, 360);
    second_ = MakeInput("second", "testsrc2=size=640x360,hue=h=120,gblur=sigma=1.2", 640, 360);
    renderer_ = std::make_unique<media::RenderFrame>(&delegate_);
    ASSERT_TRUE(renderer_->StartThread());
  }
  void TearDown() override {
    renderer_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  Input MakeInput(const std::string& name, const std::string& source, int width, int height) {
    Input input{folder_ + name + ".yuv", width, height};
    const std::string command = "timeout 60 ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                                " -frames:v 1 -pix_fmt yuv420p -f rawvideo '" + input.file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return input;
  }

  void Play(uint64_t key, const Input& input) {
    const std::vector<uint8_t> bytes = ReadFileBytes(input.file);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(input.width * input.height * 3 / 2));
    renderer_->OnRenderFrame(key, media::test::DescribePacked(bytes, input.width, input.height));
  }

  // One composed preview of the camera picture, saved raw and as PNG.
  const media::test::FinishedPicture& Compose(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(camera_.file);
    renderer_->OnVideoInitialized(
        media::VideoCaptureParams(camera_.width, camera_.height, 30, media::PIXEL_FORMAT_I420));
    media::VideoCaptureData data;
    data.data = media::Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
    renderer_->OnVideoReceived(data);
    media::test::FlushRenderer(*renderer_);
    const media::test::FinishedPicture& picture = delegate_.pictures.back();
    std::ofstream(folder_ + name + ".bgr", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.rows.data()),
               static_cast<std::streamsize>(picture.rows.size()));
    EXPECT_TRUE(SavePreviewPng(folder_ + name + ".png", picture.rows.data(), picture.rows.size(),
                               picture.width, picture.height));
    return picture;
  }

  void ExpectPngAccepted(const std::string& name, int width, int height) {
    int status = 0;
    const std::string check = RunCapture("pngcheck '" + folder_ + name + ".png' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("OK"), std::string::npos) << check;
    EXPECT_NE(
        check.find("(" + std::to_string(width) + "x" + std::to_string(height) + ", 24-bit RGB"),
        std::string::npos)
        << check;
  }

  // Cell `index` of the raw picture against ffmpeg's scaling of `input`; `change` is applied
  // to ffmpeg's side.
  double CellPsnr(const std::string& name, const media::test::FinishedPicture& picture, int index,
                  int cell_width, const Input& input, const std::string& change = ",vflip") {
    const int cell_height = picture.height;
    const double psnr = Psnr(
        "timeout 60 ffmpeg -nostdin -v info -f rawvideo -pix_fmt bgr24 -s " +
        std::to_string(picture.width) + "x" + std::to_string(picture.height) + " -i '" + folder_ +
        name + ".bgr' -f rawvideo -pix_fmt yuv420p -s " + std::to_string(input.width) + "x" +
        std::to_string(input.height) + " -i '" + input.file +
        "' -lavfi \"[0:v]crop=" + std::to_string(cell_width) + ":" + std::to_string(cell_height) +
        ":" + std::to_string(index * cell_width) +
        ":0[ours];[1:v]scale=" + std::to_string(cell_width) + ":" + std::to_string(cell_height) +
        ":flags=area,format=bgr24" + change + "[theirs];[ours][theirs]psnr\" -f null -");
    if (change == ",vflip")
      RecordProperty(name + "_cell" + std::to_string(index) + "_" +
                         std::filesystem::path(input.file).stem().string() + "_psnr_db",
                     std::to_string(psnr));
    return psnr;
  }

  std::string folder_;
  Input camera_, first_, second_;
  base::MessageLoop loop_;
  media::test::RecordingRenderDelegate delegate_;
  std::unique_ptr<media::RenderFrame> renderer_;
};

TEST_F(PreviewLayoutsTest, EveryCellAgainstFfmpegsAreaScaling) {
  const media::test::FinishedPicture& one = Compose("one_cell");
  ASSERT_EQ(one.width, 360);
  ASSERT_EQ(one.height, 640);
  ExpectPngAccepted("one_cell", 360, 640);
  const double alone = CellPsnr("one_cell", one, 0, 360, camera_);
  EXPECT_GE(alone, 35.0);
  EXPECT_LT(CellPsnr("one_cell", one, 0, 360, camera_, ""), 20.0)
      << "the verdict cannot tell a flipped picture (ours " << alone << " dB)";
  EXPECT_LT(
      CellPsnr("one_cell", one, 0, 360, camera_, ",vflip,colorchannelmixer=rr=0:rb=1:br=1:bb=0"),
      25.0)
      << "the verdict cannot tell red and blue swapped (ours " << alone << " dB)";

  Play(0x10, first_);
  const media::test::FinishedPicture& two = Compose("two_cells");
  ASSERT_EQ(two.width, 720);
  ASSERT_EQ(two.height, 640);
  ExpectPngAccepted("two_cells", 720, 640);
  EXPECT_GE(CellPsnr("two_cells", two, 0, 360, camera_), 35.0);
  EXPECT_GE(CellPsnr("two_cells", two, 1, 360, first_), 35.0);

  // The second player's key is below the first's: it takes the middle cell.
  Play(0x08, second_);
  const media::test::FinishedPicture& three = Compose("three_cells");
  ASSERT_EQ(three.width, 720);
  ASSERT_EQ(three.height, 426);
  ExpectPngAccepted("three_cells", 720, 426);
  EXPECT_GE(CellPsnr("three_cells", three, 0, 240, camera_), 35.0);
  EXPECT_GE(CellPsnr("three_cells", three, 1, 240, second_), 35.0);
  EXPECT_GE(CellPsnr("three_cells", three, 2, 240, first_), 35.0);
  EXPECT_LT(CellPsnr("three_cells", three, 1, 240, first_), 25.0)
      << "the verdict cannot tell the cells apart";
}

}  // namespace
}  // namespace capture_pipeline
