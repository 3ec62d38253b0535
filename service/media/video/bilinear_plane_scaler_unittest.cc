#include "service/media/video/bilinear_plane_scaler.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/cpu_id.h"
#include "libyuv/scale.h"
#include "service/media/video/crop_scaler.h"
#include "service/media/video/test/camera_pictures.h"

namespace media {
namespace {

std::string Describe(const gfx::Size& from, const gfx::Size& to) {
  return std::to_string(from.width()) + "x" + std::to_string(from.height()) + " -> " +
         std::to_string(to.width()) + "x" + std::to_string(to.height());
}

bool HasSsse3() { return libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0; }

// Noise, the hardest case for rounding, in a plane with a stride wider than the picture and a
// margin that must not be read into the result.
struct Plane {
  Plane(const gfx::Size& size, uint32_t seed)
      : stride(size.width() + 24), bytes(static_cast<size_t>(stride) * size.height()) {
    std::mt19937 random(seed);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  }
  int stride;
  std::vector<uint8_t> bytes;
};

// Sizes the camera road meets (the benchmark's 960x720 crop to 640x480 and its chroma, a
// 1080p camera to 720p), odd sides, a slight shrink and one close to a half.
const struct {
  gfx::Size from, to;
} kShrinks[] = {
    {{960, 720}, {640, 480}},  {{480, 360}, {320, 240}}, {{1920, 1080}, {1280, 720}},
    {{960, 540}, {640, 360}},  {{641, 481}, {400, 301}}, {{1000, 700}, {999, 699}},
    {{321, 241}, {167, 125}},  {{100, 60}, {63, 37}},    {{17, 9}, {9, 5}},
    {{1280, 720}, {1000, 600}},
};

// Sizes up: the portrait crop of a 640x480 camera to 360x640 and its chroma, of a 720p camera
// to 720x1280, odd sides, a slight growth and one just short of twice.
const struct {
  gfx::Size from, to;
} kGrowths[] = {
    {{270, 480}, {360, 640}}, {{135, 240}, {180, 320}}, {{405, 720}, {720, 1280}},
    {{203, 360}, {360, 640}}, {{101, 57}, {333, 99}},   {{640, 480}, {641, 481}},
    {{17, 9}, {30, 16}},      {{3, 3}, {4, 4}},          {{100, 100}, {197, 150}},
};

// How many bytes of the scaled noise (the output stride's margin included) differ from
// libyuv's.
int BytesDifferingFromLibyuv(const gfx::Size& from, const gfx::Size& to, uint32_t seed) {
  const Plane source(from, seed);
  const int out_stride = to.width() + 8;
  std::vector<uint8_t> ours(static_cast<size_t>(out_stride) * to.height(), 0xAA);
  std::vector<uint8_t> theirs = ours;
  BilinearPlaneScaler(from, to).Scale(source.bytes.data(), source.stride, ours.data(),
                                      out_stride);
  libyuv::ScalePlane(source.bytes.data(), source.stride, from.width(), from.height(),
                     theirs.data(), out_stride, to.width(), to.height(),
                     libyuv::kFilterBilinear);
  int differing = 0;
  for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i];
  return differing;
}

TEST(BilinearPlaneScalerTest, MakesLibyuvsBytesWhereverItTakesOver) {
  if (!HasSsse3()) GTEST_SKIP() << "libyuv scales every plane itself without SSSE3";
  std::vector<std::pair<gfx::Size, gfx::Size>> cases;
  for (const auto& c : kShrinks) cases.emplace_back(c.from, c.to);
  for (const auto& c : kGrowths) cases.emplace_back(c.from, c.to);
  for (const auto& [from, to] : cases) {
    ASSERT_TRUE(BilinearPlaneScaler::Handles(from, to)) << Describe(from, to);
    EXPECT_EQ(BytesDifferingFromLibyuv(from, to,
                                       static_cast<uint32_t>(from.width() * 7 + to.height())),
              0)
        << Describe(from, to);
  }
}

// Sizes drawn at random (a fixed seed), down and up, wherever the class takes over.
TEST(BilinearPlaneScalerTest, MakesLibyuvsBytesForSizesDrawnAtRandom) {
  if (!HasSsse3()) GTEST_SKIP() << "libyuv scales every plane itself without SSSE3";
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> side(2, 720);
  int taken = 0;
  for (int draw = 0; draw < 600 && taken < 200; ++draw) {
    const gfx::Size from(side(random), side(random));
    const gfx::Size to(side(random), side(random));
    if (!BilinearPlaneScaler::Handles(from, to)) continue;
    ++taken;
    ASSERT_EQ(BytesDifferingFromLibyuv(from, to, static_cast<uint32_t>(draw)), 0)
        << Describe(from, to);
  }
  EXPECT_GE(taken, 100);
}

TEST(BilinearPlaneScalerTest, LeavesToLibyuvTheSizesItHasOtherRoadsFor) {
  const struct {
    gfx::Size from, to;
  } kOthers[] = {
      {{640, 480}, {640, 480}},    {{640, 480}, {640, 240}},   // the same width
      {{640, 480}, {480, 360}},                                // three quarters
      {{640, 480}, {320, 240}},                                // a half
      {{640, 480}, {240, 180}},                                // three eighths
      {{640, 480}, {160, 120}},                                // a quarter
      {{640, 480}, {600, 160}},                                // a third of the rows
      {{640, 480}, {700, 400}},  {{640, 480}, {600, 500}},     // larger one way only
      {{320, 240}, {640, 480}},  {{320, 240}, {639, 400}},     // twice as large, one way
      {{1, 100}, {3, 200}},                                    // one pixel wide
      {{640, 480}, {200, 150}},                                // over twice smaller
      {{40000, 4}, {30000, 3}},                                // too wide
      {{640, 480}, {0, 0}},
  };
  for (const auto& c : kOthers)
    EXPECT_FALSE(BilinearPlaneScaler::Handles(c.from, c.to)) << Describe(c.from, c.to);
}

// The whole crop and scale of a camera picture: the same bytes as libyuv's I420 scale of the
// same region.
TEST(BilinearPlaneScalerTest, TheCropScalerGivesLibyuvsPicture) {
  if (!HasSsse3()) GTEST_SKIP() << "libyuv scales every plane itself without SSSE3";
  for (const auto& [from, to] :
       {std::pair{gfx::Size(1280, 720), gfx::Size(640, 480)},
        std::pair{gfx::Size(1920, 1080), gfx::Size(1280, 720)},
        std::pair{gfx::Size(640, 480), gfx::Size(360, 640)},
        std::pair{gfx::Size(1280, 720), gfx::Size(720, 1280)}}) {
    const std::vector<uint8_t> scene = test::SceneI420(from.width(), from.height(), 77);
    const CropScaler scaler(from, to);
    const scoped_refptr<Buffer> ours =
        scaler.Scale(Buffer::CopyFrom(scene.data(), static_cast<uint32_t>(scene.size())));
    ASSERT_TRUE(ours);
    const gfx::Rect& crop = scaler.crop();
    const int w = from.width(), h = from.height();
    const uint8_t* y = scene.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    const int chroma_offset = (crop.y() / 2) * (w / 2) + crop.x() / 2;
    std::vector<uint8_t> theirs(ours->size());
    uint8_t* out_u = theirs.data() + to.GetArea();
    uint8_t* out_v = out_u + to.GetArea() / 4;
    ASSERT_EQ(libyuv::I420Scale(y + crop.y() * w + crop.x(), w, u + chroma_offset, w / 2,
                                v + chroma_offset, w / 2, crop.width(), crop.height(),
                                theirs.data(), to.width(), out_u, to.width() / 2, out_v,
                                to.width() / 2, to.width(), to.height(), libyuv::kFilterBilinear),
              0);
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours->data())) << Describe(from, to);
  }
}

}  // namespace
}  // namespace media
