/*
 * Checks Y4mWriter by writing generated pictures and letting the ffprobe and ffmpeg command-line
 * tools read the file back. Picture makes the planes, and its packed form has the layout Decode
 * asks ffmpeg for, so a whole file compares as one run of bytes. The writer is closed before
 * either tool opens the file, because stdio may still hold the last bytes in its buffer. Further
 * tests cover a picture of the wrong size and the arguments and paths that Open must refuse.
 */
#include "testing/demo/y4m_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/outside_tools.h"

namespace sorvetil::demo {
namespace {

using publish_road::Bytes;
using publish_road::RunCapture;

// One I420 picture whose every byte depends on its plane, place and picture number, so that a
// swapped plane, a wrong chroma size or a lost frame shows in the decoded bytes.
struct Picture {
  // A 7 x 5 picture gets 35 luma bytes and 4 x 3 = 12 bytes in each chroma plane. The casts below
  // wrap the sums modulo 256; the first bytes of picture 1 are 31, 81 and 139 in Y, U and V.
  Picture(int width, int height, int number)
      : y(static_cast<size_t>(width) * height),
        u(static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)),
        v(u.size()) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + number * 31);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 3 + number * 17 + 64);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 5 + number * 11 + 128);
  }
  Bytes Packed() const {
    Bytes all(y);
    all.insert(all.end(), u.begin(), u.end());
    all.insert(all.end(), v.begin(), v.end());
    return all;
  }
  // Keep this order: members are initialized as declared, and v takes its size from u.
  Bytes y, u, v;
};

// The process id keeps test processes that run at the same time from sharing a file; the name
// separates the tests within one process.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "y4m_writer_" + std::to_string(::getpid()) + "_" + name;
}

// ffprobe's view of the file's video stream, frames counted.
std::map<std::string, std::string> Probe(const std::string& path) {
  const std::string output = RunCapture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of compact '" +
      path + "'");
  return publish_road::CompactFields(output, "stream");
}

// ffmpeg's decode of the file as packed yuv420p.
Bytes Decode(const std::string& path) {
  const std::string raw = path + ".yuv";
  // Starts as a failure, so only a reported exit status of 0 leads to reading the raw file.
  // Otherwise the result is empty, which cannot equal the expected pictures.
  int status = -1;
  RunCapture("ffmpeg -nostdin -v error -y -i '" + path + "' -f rawvideo -pix_fmt yuv420p '" +
                 raw + "'",
             &status);
  Bytes bytes = status == 0 ? publish_road::ReadFileBytes(raw) : Bytes();
  std::remove(raw.c_str());
  return bytes;
}

struct SizeCase {
  int width;
  int height;
};

class Y4mWriterSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Even and odd sizes: the chroma planes of an odd size round up.
TEST_P(Y4mWriterSizeTest, FfmpegReadsBackEveryByteOfEveryFrame) {
  const auto [width, height] = GetParam();
  const std::string path =
      TempPath(std::to_string(width) + "x" + std::to_string(height) + ".y4m");
  Y4mWriter writer;
  std::string error;
  // 30 / 3 is deliberately not in lowest terms: ffprobe reports the reduced 10/1 checked below.
  ASSERT_TRUE(writer.Open(path, width, height, 30, 3, &error)) << error;
  Bytes expected;
  for (int number = 0; number < 4; ++number) {
    const Picture picture(width, height, number);
    ASSERT_TRUE(writer.WriteFrame(picture.y.data(), picture.u.data(), picture.v.data(), width,
                                  height));
    const Bytes packed = picture.Packed();
    expected.insert(expected.end(), packed.begin(), packed.end());
  }
  EXPECT_EQ(writer.frames_written(), 4);
  ASSERT_TRUE(writer.Close());

  const auto stream = Probe(path);
  EXPECT_EQ(stream.at("codec_name"), "rawvideo");
  EXPECT_EQ(stream.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(stream.at("width"), std::to_string(width));
  EXPECT_EQ(stream.at("height"), std::to_string(height));
  EXPECT_EQ(stream.at("r_frame_rate"), "10/1");
  EXPECT_EQ(stream.at("nb_read_frames"), "4");
  EXPECT_EQ(Decode(path), expected);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Y4mWriterSizeTest,
                         ::testing::Values(SizeCase{16, 8}, SizeCase{7, 5}, SizeCase{1, 1},
                                           SizeCase{1280, 720}),
                         [](const auto& info) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores, hence "7x5".
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// The refused picture lies between two good ones, so any bytes it left behind would shift or spoil
// the second. Each 8 x 6 picture packs to 48 + 12 + 12 = 72 bytes, and the decode must give
// exactly 144.
TEST(Y4mWriterTest, APictureOfAnotherSizeIsRefusedAndTheFileStaysWhole) {
  const std::string path = TempPath("sizes.y4m");
  Y4mWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, 8, 6, 25, 1, &error)) << error;
  const Picture first(8, 6, 0);
  const Picture wider(10, 6, 1);
  const Picture last(8, 6, 2);
  ASSERT_TRUE(writer.WriteFrame(first.y.data(), first.u.data(), first.v.data(), 8, 6));
  EXPECT_FALSE(writer.WriteFrame(wider.y.data(), wider.u.data(), wider.v.data(), 10, 6));
  ASSERT_TRUE(writer.WriteFrame(last.y.data(), last.u.data(), last.v.data(), 8, 6));
  EXPECT_EQ(writer.frames_written(), 2);
  ASSERT_TRUE(writer.Close());

  Bytes expected = first.Packed();
  const Bytes second = last.Packed();
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Decode(path), expected);
  std::remove(path.c_str());
}

TEST(Y4mWriterTest, RefusesWhatCannotBeAStream) {
  Y4mWriter writer;
  std::string error;
  const Picture picture(2, 2, 0);
  EXPECT_FALSE(writer.WriteFrame(picture.y.data(), picture.u.data(), picture.v.data(), 2, 2))
      << "written before Open";
  // Each row breaks one argument only: width, height, rate numerator, then rate denominator.
  for (const auto& [width, height, rate, scale] :
       std::vector<std::tuple<int, int, int, int>>{{0, 2, 1, 1}, {2, -1, 1, 1}, {2, 2, 0, 1},
                                                   {2, 2, 1, 0}}) {
    // Emptied each time, so that a reason left by the previous row cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(writer.Open(TempPath("never.y4m"), width, height, rate, scale, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(writer.is_open());
  }
  error.clear();
  EXPECT_FALSE(writer.Open("/nonexistent-folder/played.y4m", 2, 2, 1, 1, &error));
  EXPECT_NE(error.find("/nonexistent-folder/played.y4m"), std::string::npos) << error;
}

}  // namespace
}  // namespace sorvetil::demo
