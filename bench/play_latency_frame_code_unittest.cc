// The number drawn by ffmpeg's filter must read back from the pictures that libx264 and
// ffmpeg's decoder make of it, across the nibble and 16-bit boundaries.
#include "bench/play_latency_frame_code.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sorvetil::bench {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 12;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes kFrames numbered pictures from `first` on with libx264 at a low rate and decodes
// them again with ffmpeg: the I420 pictures, back to back.
std::vector<uint8_t> CodedPictures(uint32_t first) {
  const std::string stem = ::testing::TempDir() + "frame_code_" + std::to_string(::getpid()) +
                           "_" + std::to_string(first);
  {
    std::ofstream filter(stem + ".filter");
    filter << FrameCode::FfmpegFilter(first);
  }
  const std::string command =
      "timeout 60 ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25"
      " -frames:v " + std::to_string(kFrames) + " -filter_script:v '" + stem +
      ".filter' -c:v libx264 -b:v 300k -bf 0 -threads 1 -pix_fmt yuv420p -f h264 '" + stem +
      ".h264' && timeout 60 ffmpeg -nostdin -loglevel error -y -i '" + stem +
      ".h264' -f rawvideo -pix_fmt yuv420p '" + stem + ".yuv'";
  if (std::system(command.c_str()) != 0)
    return {};
  std::vector<uint8_t> pictures = ReadFile(stem + ".yuv");
  std::remove((stem + ".filter").c_str());
  std::remove((stem + ".h264").c_str());
  std::remove((stem + ".yuv").c_str());
  return pictures;
}

TEST(FrameCodeTest, NumbersSurviveCodingAcrossBoundaries) {
  constexpr size_t kPictureSize = kWidth * kHeight * 3 / 2;
  for (uint32_t first : {0u, 10u, 4090u, 65530u}) {
    const std::vector<uint8_t> pictures = CodedPictures(first);
    ASSERT_EQ(pictures.size(), kPictureSize * kFrames) << "ffmpeg failed for " << first;
    for (int i = 0; i < kFrames; ++i) {
      const std::optional<uint32_t> number =
          FrameCode::Read(pictures.data() + kPictureSize * i, kWidth, kWidth, kHeight);
      ASSERT_TRUE(number.has_value()) << "first " << first << " picture " << i;
      EXPECT_EQ(*number, (first + static_cast<uint32_t>(i)) % 65536) << "first " << first;
    }
  }
}

// A hand-drawn picture of the same layout, for the cases ffmpeg would not produce.
std::vector<uint8_t> DrawnLuma(uint32_t bits) {
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight, 100);
  for (int cell = 0; cell < FrameCode::kCells; ++cell) {
    const uint8_t value = (bits >> cell) & 1 ? 235 : 16;
    for (int y = 0; y < FrameCode::kCellSize; ++y) {
      for (int x = 0; x < FrameCode::kCellSize; ++x)
        luma[static_cast<size_t>(y) * kWidth + cell * FrameCode::kCellSize + x] = value;
    }
  }
  return luma;
}

TEST(FrameCodeTest, DamagedOrWrongPicturesGiveNoNumber) {
  const uint32_t number = 0x1234;
  const uint32_t good = number | FrameCode::Check(number) << FrameCode::kNumberBits;
  std::vector<uint8_t> luma = DrawnLuma(good);
  ASSERT_EQ(FrameCode::Read(luma.data(), kWidth, kWidth, kHeight), number);

  // One flipped number bit no longer matches the check.
  luma = DrawnLuma(good ^ 0x4);
  EXPECT_FALSE(FrameCode::Read(luma.data(), kWidth, kWidth, kHeight));
  // A grey cell, as a concealed macroblock looks, is doubt, not a bit.
  luma = DrawnLuma(good);
  for (int y = 0; y < FrameCode::kCellSize; ++y) {
    for (int x = 0; x < FrameCode::kCellSize; ++x)
      luma[static_cast<size_t>(y) * kWidth + 5 * FrameCode::kCellSize + x] = 128;
  }
  EXPECT_FALSE(FrameCode::Read(luma.data(), kWidth, kWidth, kHeight));
  // Too narrow or too low for the row.
  luma = DrawnLuma(good);
  EXPECT_FALSE(FrameCode::Read(luma.data(), kWidth, FrameCode::kMinWidth - 1, kHeight));
  EXPECT_FALSE(FrameCode::Read(luma.data(), kWidth, kWidth, FrameCode::kCellSize - 1));
}

}  // namespace
}  // namespace sorvetil::bench
