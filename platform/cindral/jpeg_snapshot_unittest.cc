/*
 * Runs the snapshot function end to end, reading a written file back through ProbeStream, and then
 * walks its refusals. The first test needs a writable temporary folder.
 */
#include "platform/cindral/jpeg_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cindral/cindral_test_support.h"

namespace cindral {
namespace {

using testing_support::ProbeStream;

TEST(JpegSnapshotTest, WritesAJpegThatFfprobeReadsAtThePicturesSize) {
  // Odd sizes: the chroma planes are rounded up, as the raw-video callback packs them.
  const int width = 161;
  // Both sizes are odd, so the luma plane goes through padding, yet the JPEG must still report
  // 161x91 and not 162x92.
  const int height = 91;
  std::vector<char> y(static_cast<size_t>(width * height), 100);
  // Chroma is (161 + 1) / 2 = 81 by (91 + 1) / 2 = 46.
  std::vector<char> u(static_cast<size_t>(81 * 46), 60);
  std::vector<char> v(static_cast<size_t>(81 * 46), static_cast<char>(200));
  char* planes[3] = {y.data(), u.data(), v.data()};
  // The process id keeps test processes running side by side from sharing a file.
  const std::string path = ::testing::TempDir() + "cindral_snapshot_" +
                           std::to_string(getpid()) + ".jpg";
  ASSERT_EQ(SaveI420AsJpeg(planes, width, height, path.c_str()), 0);
  EXPECT_EQ(ProbeStream(path, "codec_name"), "mjpeg");
  EXPECT_EQ(ProbeStream(path, "width"), "161");
  EXPECT_EQ(ProbeStream(path, "height"), "91");
  std::remove(path.c_str());
}

TEST(JpegSnapshotTest, BadArgumentsAndUnwritablePathsAreNegative) {
  // 64 bytes cover an 8x8 luma plane, and each 4x4 chroma plane needs just 16 of them.
  std::vector<char> plane(64, 0);
  char* planes[3] = {plane.data(), plane.data(), plane.data()};
  char* missing[3] = {plane.data(), nullptr, plane.data()};
  const std::string path = ::testing::TempDir() + "cindral_never.jpg";
  EXPECT_EQ(SaveI420AsJpeg(nullptr, 8, 8, path.c_str()), -1);
  EXPECT_EQ(SaveI420AsJpeg(missing, 8, 8, path.c_str()), -1);
  EXPECT_EQ(SaveI420AsJpeg(planes, 0, 8, path.c_str()), -1);
  EXPECT_EQ(SaveI420AsJpeg(planes, 8, -2, path.c_str()), -1);
  EXPECT_EQ(SaveI420AsJpeg(planes, kMaxSnapshotDimension + 1, 8, path.c_str()), -1);
  EXPECT_EQ(SaveI420AsJpeg(planes, 8, 8, nullptr), -1);
  // The arguments are valid here, so the picture is compressed and only opening the file fails.
  EXPECT_EQ(SaveI420AsJpeg(planes, 8, 8, "/nonexistent-folder/x.jpg"), -3);
}

}  // namespace
}  // namespace cindral
