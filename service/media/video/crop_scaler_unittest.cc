/*
 * Checks the crop arithmetic against worked cases, the scaled pixels against ffmpeg's own crop and
 * scale, and the two ways out that make no new picture: handing back the input and returning null.
 * Pictures come from a generated scene, so no camera is needed.
 */
#include "service/media/video/crop_scaler.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "service/media/video/test/camera_pictures.h"
#include "service/media/video/test/ffmpeg_judge.h"

namespace media {
namespace {

scoped_refptr<Buffer> BufferOf(const std::vector<uint8_t>& bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(CropScalerTest, CutsTheLargestCentredRegionOfTheOutputsAspect) {
  // Between them the cases crop at the sides, crop at top and bottom, or keep the whole source.
  // For 320x240 to 640x360 the ratios are 0.5 and 0.667; 0.5 gives 320x180, with 30 rows left out
  // above and below. The ratio 2.4 of 1920x1080 to 800x450 has no exact float, so that case also
  // guards against a side cut one short.
  const struct {
    gfx::Size source, output;
    gfx::Rect crop;
  } kCases[] = {
      {{1280, 720}, {640, 480}, {160, 0, 960, 720}},
      {{1280, 720}, {640, 360}, {0, 0, 1280, 720}},
      {{640, 480}, {360, 640}, {185, 0, 270, 480}},
      {{1920, 1080}, {800, 450}, {0, 0, 1920, 1080}},
      {{320, 240}, {640, 360}, {0, 30, 320, 180}},
  };
  for (const auto& c : kCases) {
    const CropScaler scaler(c.source, c.output);
    EXPECT_EQ(scaler.crop(), c.crop) << c.output.width() << "x" << c.output.height();
  }
}

using CropScalerJudgedTest = test::FfmpegJudgeTest;

TEST_F(CropScalerJudgedTest, AgreesWithFfmpegsCropAndBilinearScale) {
  const std::vector<uint8_t> scene =
      test::SceneI420(1280, 720, 3, dshow::RegionScript{0.4, 0.2, 0.2, 0.5});
  const CropScaler scaler(gfx::Size(1280, 720), gfx::Size(640, 480));
  const scoped_refptr<Buffer> scaled = scaler.Scale(BufferOf(scene));
  ASSERT_TRUE(scaled);
  // The PSNR step reads raw video by the given size, so the length must be right first.
  ASSERT_EQ(scaled->size(), 640u * 480 * 3 / 2);
  const std::string input = Write("scene.yuv", scene);
  // The crop is spelled out by hand, so a wrong region in CropScaler shows up as a low PSNR.
  ASSERT_EQ(Ffmpeg("-f rawvideo -pix_fmt yuv420p -s 1280x720 -i " + input +
                   " -vf crop=960:720:160:0,scale=640:480:flags=bilinear -f rawvideo -y " +
                   Path("reference.yuv")),
            0);
  const std::string ours =
      Write("ours.yuv", std::vector<uint8_t>(scaled->data(), scaled->data() + scaled->size()));
  EXPECT_GE(Psnr(ours, Path("reference.yuv"), 640, 480), 40.0);
}

TEST(CropScalerTest, TheSameSizeGoesOnAsItIs) {
  const scoped_refptr<Buffer> picture = BufferOf(test::SceneI420(320, 240));
  // Compares pointers, so an equal copy would fail.
  EXPECT_EQ(CropScaler(gfx::Size(320, 240), gfx::Size(320, 240)).Scale(picture).get(),
            picture.get());
}

TEST(CropScalerTest, PicturesThatCannotBeMadeGiveNothing) {
  const scoped_refptr<Buffer> picture = BufferOf(test::SceneI420(320, 240));
  EXPECT_FALSE(CropScaler(gfx::Size(320, 240), gfx::Size(0, 0)).Scale(picture));
  // One zero side is enough to make the output empty.
  EXPECT_FALSE(CropScaler(gfx::Size(320, 240), gfx::Size(160, 0)).Scale(picture));
  // A buffer shorter than the source size says.
  EXPECT_FALSE(CropScaler(gfx::Size(640, 480), gfx::Size(320, 240)).Scale(picture));
  EXPECT_FALSE(CropScaler(gfx::Size(320, 240), gfx::Size(160, 120)).Scale(nullptr));
}

}  // namespace
}  // namespace media
