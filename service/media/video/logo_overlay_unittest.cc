#include "service/media/video/logo_overlay.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/convert.h"
#include "service/content/logo_png_decoder.h"
#include "service/media/video/i420_picture.h"
#include "service/media/video/test/camera_pictures.h"
#include "service/media/video/test/ffmpeg_judge.h"

namespace media {
namespace {

std::unique_ptr<content::LogoEntry> Logo(int width, int height, int position, int x_edge,
                                         int y_edge, uint32_t rgba = 0xFF0000FF) {
  auto entry = std::make_unique<content::LogoEntry>();
  entry->position = position;
  entry->x_edge = x_edge;
  entry->y_edge = y_edge;
  entry->picture_width = width;
  entry->picture_height = height;
  entry->pixels = std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height * 4);
  for (int i = 0; i < width * height; ++i) {
    for (int k = 0; k < 4; ++k) entry->pixels[4 * i + k] = static_cast<uint8_t>(rgba >> (24 - 8 * k));
  }
  return entry;
}

// A uniform picture of the given YUV.
scoped_refptr<Buffer> Picture(const gfx::Size& size, uint8_t y, uint8_t u = 128, uint8_t v = 128) {
  scoped_refptr<Buffer> picture = NewI420(size);
  const size_t luma = static_cast<size_t>(size.GetArea());
  std::memset(picture->data(), y, luma);
  std::memset(picture->data() + luma, u, luma / 4);
  std::memset(picture->data() + luma * 5 / 4, v, luma / 4);
  return picture;
}

TEST(LogoOverlayTest, TheSetAndTheScaleFollowTheOutput) {
  content::LogoParams logos;
  logos.AddNormal(Logo(200, 100, 1, 20, 20));
  logos.AddHd(Logo(200, 100, 1, 20, 20));
  const struct {
    gfx::Size output;
    bool wide;
    int width, height;
  } kCases[] = {
      {{1280, 720}, true, 200, 100},  // 16:9 at the reference width.
      {{640, 360}, true, 100, 50},
      {{640, 480}, false, 200, 100},  // 4:3 at its reference width.
      {{320, 240}, false, 100, 50},
      {{500, 400}, true, 78, 39},     // Neither: the 16:9 set, reference 1280.
      {{360, 640}, true, 56, 28},
  };
  for (const auto& c : kCases) {
    LogoOverlay overlay(c.output);
    overlay.SetLogos(&logos);
    EXPECT_EQ(overlay.uses_wide_set(), c.wide) << c.output.width();
    ASSERT_EQ(overlay.logos().size(), 1u);
    EXPECT_EQ(overlay.logos()[0].width, c.width) << c.output.width();
    EXPECT_EQ(overlay.logos()[0].height, c.height) << c.output.width();
    EXPECT_EQ(overlay.logos()[0].pixels.size(), static_cast<size_t>(c.width) * c.height * 4);
  }
  // The frame's records stay as decoded.
  EXPECT_EQ(logos.hd().at(1)->picture_width, 200);
  EXPECT_EQ(logos.hd().at(1)->x_edge, 20);
}

TEST(LogoOverlayTest, PositionCodesPlaceTheLogoFromTheBottomLeftCorner) {
  const struct {
    int position, x_edge, y_edge;
    int x, y;
  } kCases[] = {
      {1, 30, 40, 30, 40},     {2, 30, 40, 1050, 40},  {3, 30, 40, 1050, 580},
      {4, 30, 40, 30, 580},    {7, 30, 40, 30, 40},    {0, 0, 0, 0, 0},
      // Edges that leave no room move to 20, 20.
      {1, 1100, 40, 20, 20},   {2, 30, 700, 1060, 20}, {3, 1081, 0, 1060, 600},
      // Just fits.
      {1, 1080, 620, 1080, 620},
  };
  for (const auto& c : kCases) {
    content::LogoParams logos;
    logos.AddHd(Logo(200, 100, c.position, c.x_edge, c.y_edge));
    LogoOverlay overlay(gfx::Size(1280, 720));
    overlay.SetLogos(&logos);
    ASSERT_EQ(overlay.logos().size(), 1u);
    EXPECT_EQ(overlay.logos()[0].x, c.x) << c.position << " " << c.x_edge << " " << c.y_edge;
    EXPECT_EQ(overlay.logos()[0].y, c.y) << c.position << " " << c.x_edge << " " << c.y_edge;
  }
}

TEST(LogoOverlayTest, RecordsWithoutPixelsOrSizeAreSkipped) {
  content::LogoParams logos;
  auto no_pixels = Logo(200, 100, 1, 20, 20);
  no_pixels->pixels.reset();
  logos.AddHd(std::move(no_pixels));
  auto no_width = Logo(200, 100, 1, 20, 20);
  no_width->picture_width = 0;
  logos.AddHd(std::move(no_width));
  auto no_height = Logo(200, 100, 1, 20, 20);
  no_height->picture_height = -3;
  logos.AddHd(std::move(no_height));
  logos.AddHd(Logo(4000, 3000, 1, 0, 0));  // Larger than the whole picture.
  logos.AddHd(Logo(64, 32, 2, 5, 5));
  LogoOverlay overlay(gfx::Size(1280, 720));
  overlay.SetLogos(&logos);
  ASSERT_EQ(overlay.logos().size(), 1u);
  EXPECT_EQ(overlay.logos()[0].width, 64);
  // Scaled to no width at all.
  content::LogoParams thin;
  thin.AddHd(Logo(1, 100, 1, 20, 20));
  LogoOverlay half(gfx::Size(640, 360));
  half.SetLogos(&thin);
  EXPECT_TRUE(half.logos().empty());
  LogoOverlay none(gfx::Size(1280, 720));
  none.SetLogos(nullptr);
  EXPECT_TRUE(none.logos().empty());
  const scoped_refptr<Buffer> picture = Picture(gfx::Size(1280, 720), 100);
  EXPECT_TRUE(none.Draw(picture));
  EXPECT_EQ(picture->data()[0], 100);  // Nothing to draw, nothing touched.
}

TEST(LogoOverlayTest, AnOpaqueWhitePixelOverBlackBecomes254) {
  content::LogoParams logos;
  logos.AddNormal(Logo(40, 20, 1, 0, 0, 0xFFFFFFFF));
  LogoOverlay overlay(gfx::Size(640, 480));
  overlay.SetLogos(&logos);
  ASSERT_EQ(overlay.logos().size(), 1u);
  const scoped_refptr<Buffer> picture = Picture(gfx::Size(640, 480), 16);  // RGB 0, 0, 0.
  ASSERT_TRUE(overlay.Draw(picture));
  // What libyuv makes of a grey RGB picture (254 comes out darker than 255 would).
  auto luma_of = [](uint8_t grey) {
    std::vector<uint8_t> rgb(16 * 16 * 3, grey), yuv(16 * 16 * 3 / 2);
    libyuv::RGB24ToI420(rgb.data(), 48, yuv.data(), 16, yuv.data() + 256, 8, yuv.data() + 320,
                        8, 16, 16);
    return yuv[0];
  };
  ASSERT_NE(luma_of(254), luma_of(255));
  // The logo stands in the bottom-left corner: rows 460 ... 479, columns 0 ... 39.
  EXPECT_EQ(picture->data()[470 * 640 + 10], luma_of(254));
  EXPECT_EQ(picture->data()[100 * 640 + 10], luma_of(0));
  EXPECT_EQ(picture->data()[470 * 640 + 50], luma_of(0));
}

TEST(LogoOverlayTest, TransparentPixelsLeaveThePictureAlone) {
  content::LogoParams logos;
  logos.AddNormal(Logo(40, 20, 1, 0, 0, 0xFFFFFF00));
  LogoOverlay overlay(gfx::Size(640, 480));
  overlay.SetLogos(&logos);
  const scoped_refptr<Buffer> picture = Picture(gfx::Size(640, 480), 16);
  ASSERT_TRUE(overlay.Draw(picture));
  EXPECT_EQ(picture->data()[470 * 640 + 10], 16);
  EXPECT_FALSE(overlay.Draw(Buffer::CopyFrom(picture->data(), 100)));  // Not a whole picture.
}

// Only the logos' rectangle goes through the RGB copy: inside it the bytes are those of the
// whole picture's round trip (the reference: the same logos beside a transparent one that
// covers the picture), outside it the picture is as it was.
TEST(LogoOverlayTest, OnlyTheLogosRectangleMakesTheRoundTrip) {
  const gfx::Size size(640, 480);
  content::LogoParams logos, whole;
  for (content::LogoParams* set : {&logos, &whole}) {
    set->AddNormal(Logo(41, 21, 1, 21, 13, 0x30C0F0B0));  // odd edges and sides
    set->AddNormal(Logo(60, 30, 3, 7, 9, 0xF0403080));
  }
  whole.AddNormal(Logo(640, 480, 1, 0, 0, 0x00000000));
  LogoOverlay overlay(size), reference(size);
  overlay.SetLogos(&logos);
  reference.SetLogos(&whole);
  ASSERT_EQ(overlay.logos().size(), 2u);
  ASSERT_EQ(reference.drawn_area(), gfx::Rect(size));
  const gfx::Rect area = overlay.drawn_area();
  // From the top-left logo's top edge (row 9) to the bottom-left one's bottom (row 467), from
  // column 20 to 633, each widened to even.
  EXPECT_EQ(area, gfx::Rect(20, 8, 614, 460));

  const std::vector<uint8_t> scene = test::SceneI420(640, 480, 5);
  const scoped_refptr<Buffer> ours = Buffer::CopyFrom(scene.data(), scene.size());
  const scoped_refptr<Buffer> theirs = Buffer::CopyFrom(scene.data(), scene.size());
  ASSERT_TRUE(overlay.Draw(ours));
  ASSERT_TRUE(reference.Draw(theirs));
  int inside_differ = 0, outside_differ = 0, outside_rounded = 0;
  auto compare = [&](size_t at, int x, int y, const gfx::Rect& in) {
    const bool inside = x >= in.x() && x < in.x() + in.width() && y >= in.y() &&
                        y < in.y() + in.height();
    if (inside) {
      inside_differ += ours->data()[at] != theirs->data()[at];
    } else {
      outside_differ += ours->data()[at] != scene[at];
      outside_rounded += theirs->data()[at] != scene[at];
    }
  };
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) compare(static_cast<size_t>(y) * 640 + x, x, y, area);
  const gfx::Rect chroma_area(area.x() / 2, area.y() / 2, area.width() / 2, area.height() / 2);
  for (size_t plane : {640u * 480, 640u * 480 * 5 / 4}) {
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        compare(plane + static_cast<size_t>(y) * 320 + x, x, y, chroma_area);
  }
  EXPECT_EQ(inside_differ, 0);
  EXPECT_EQ(outside_differ, 0);
  // The round trip does change pixels: without it the comparison above would prove nothing.
  EXPECT_GT(outside_rounded, 1000);
}

using LogoOverlayJudgedTest = test::FfmpegJudgeTest;

// A pure red logo made by ffmpeg and decoded by the frame's PNG decoder is red where it is
// drawn: ffmpeg reads the picture back as R high and B low there, grey elsewhere.
TEST_F(LogoOverlayJudgedTest, ARedLogoComesOutRed) {
  ASSERT_EQ(Ffmpeg("-f lavfi -i color=c=red:s=200x100 -frames:v 1 -pix_fmt rgba -y " +
                   Path("logo.png")),
            0);
  auto entry = std::make_unique<content::LogoEntry>();
  entry->position = 1;
  entry->x_edge = 20;
  entry->y_edge = 20;
  ASSERT_TRUE(content::DecodeLogoPng(Path("logo.png"), entry.get()));
  content::LogoParams logos;
  logos.AddNormal(std::move(entry));
  LogoOverlay overlay(gfx::Size(640, 480));
  overlay.SetLogos(&logos);
  const scoped_refptr<Buffer> picture = Picture(gfx::Size(640, 480), 128);
  ASSERT_TRUE(overlay.Draw(picture));
  const std::string ours =
      Write("ours.yuv", std::vector<uint8_t>(picture->data(), picture->data() + picture->size()));
  ASSERT_EQ(Ffmpeg("-f rawvideo -pix_fmt yuv420p -s 640x480 -i " + ours +
                   " -pix_fmt rgb24 -f rawvideo -y " + Path("ours.rgb")),
            0);
  const std::vector<uint8_t> rgb = test::tools::ReadFileBytes(Path("ours.rgb"));
  ASSERT_EQ(rgb.size(), 640u * 480 * 3);
  auto pixel = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 640 + x) * 3]; };
  // Bottom-left at edges 20, 20: columns 20 ... 219, rows 360 ... 459 from the top.
  for (int y = 362; y < 458; y += 5) {
    for (int x = 22; x < 218; x += 7) {
      EXPECT_GE(pixel(x, y)[0], 200) << x << "," << y;
      EXPECT_LE(pixel(x, y)[2], 60) << x << "," << y;
    }
  }
  for (const auto& [x, y] : {std::pair{320, 240}, std::pair{10, 470}, std::pair{300, 400}}) {
    EXPECT_NEAR(pixel(x, y)[0], pixel(x, y)[2], 4) << x << "," << y;
  }
}

}  // namespace
}  // namespace media
