#include "service/media/video/preview_composer.h"

#include <array>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "service/media/base/buffer.h"
#include "service/media/video/test/i420_test_pictures.h"

namespace media {
namespace {

using Colour = std::array<uint8_t, 3>;

struct Picture {
  Picture(int width, int height, uint8_t y, uint8_t u, uint8_t v)
      : bytes(Buffer::CopyFrom(test::FlatI420(width, height, y, u, v).data(),
                               static_cast<uint32_t>(width * height * 3 / 2))),
        view(I420View::OfPackedBuffer(*bytes, width, height)),
        colour(test::ConvertedColour(y, u, v)) {}
  scoped_refptr<Buffer> bytes;
  I420View view;
  Colour colour;
};

Colour PixelAt(const Buffer& rows, int width, int x, int memory_row) {
  const uint8_t* p = rows.data() + (static_cast<size_t>(memory_row) * width + x) * 3;
  return {p[0], p[1], p[2]};
}

// Whether every pixel of columns [x0, x1) is `colour` in every row.
bool ColumnsHave(const Buffer& rows, int width, int height, int x0, int x1, Colour colour) {
  for (int row = 0; row < height; ++row)
    for (int x = x0; x < x1; ++x)
      if (PixelAt(rows, width, x, row) != colour) return false;
  return true;
}

const Colour kBlack = {0, 0, 0};

TEST(PreviewComposerTest, ThreeCellsInOrder) {
  const Picture camera(640, 480, 180, 90, 200);
  const Picture first(640, 360, 60, 200, 90);
  const Picture second(320, 240, 120, 128, 128);
  PreviewComposer composer;
  const RenderLayout layout{{720, 426}, {240, 426}, 3};
  scoped_refptr<Buffer> out = composer.Compose(camera.view, {first.view, second.view}, layout);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 720u * 426 * 3);
  EXPECT_TRUE(ColumnsHave(*out, 720, 426, 0, 240, camera.colour));
  EXPECT_TRUE(ColumnsHave(*out, 720, 426, 240, 480, first.colour));
  EXPECT_TRUE(ColumnsHave(*out, 720, 426, 480, 720, second.colour));
}

TEST(PreviewComposerTest, RowsAreStoredBottomUp) {
  // The top half bright, the bottom half dark.
  std::vector<uint8_t> split = test::FlatI420(360, 640, 16, 128, 128);
  std::memset(split.data(), 235, 360 * 320);
  scoped_refptr<Buffer> bytes = Buffer::CopyFrom(split.data(), static_cast<uint32_t>(split.size()));
  PreviewComposer composer;
  scoped_refptr<Buffer> out = composer.Compose(I420View::OfPackedBuffer(*bytes, 360, 640), {},
                                               {{360, 640}, {360, 640}, 1});
  ASSERT_TRUE(out);
  EXPECT_EQ(PixelAt(*out, 360, 10, 0), test::ConvertedColour(16, 128, 128));
  EXPECT_EQ(PixelAt(*out, 360, 10, 639), test::ConvertedColour(235, 128, 128));
}

TEST(PreviewComposerTest, PicturesThatFindNoCell) {
  const Picture camera(1280, 720, 180, 90, 200);
  const Picture played(640, 360, 60, 200, 90);
  PreviewComposer composer;
  // A 16:9 camera's single cell fills the canvas: the played picture is not shown.
  scoped_refptr<Buffer> out = composer.Compose(camera.view, {played.view},
                                               {{800, 450}, {800, 450}, 2});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 800u * 450 * 3);
  EXPECT_TRUE(ColumnsHave(*out, 800, 450, 0, 800, camera.colour));
  // A played picture that cannot be read keeps its cell, black; the next one goes on.
  const Picture camera43(640, 480, 180, 90, 200);
  out = composer.Compose(camera43.view, {I420View(), played.view}, {{720, 426}, {240, 426}, 3});
  ASSERT_TRUE(out);
  EXPECT_TRUE(ColumnsHave(*out, 720, 426, 240, 480, kBlack));
  EXPECT_TRUE(ColumnsHave(*out, 720, 426, 480, 720, played.colour));
  // Four cells of 180 leave no gap; five of 144 neither; a cell count above the pictures
  // given leaves the rest black.
  out = composer.Compose(camera43.view, {played.view}, {{720, 320}, {180, 320}, 4});
  ASSERT_TRUE(out);
  EXPECT_TRUE(ColumnsHave(*out, 720, 320, 180, 360, played.colour));
  EXPECT_TRUE(ColumnsHave(*out, 720, 320, 360, 720, kBlack));
}

TEST(PreviewComposerTest, OddSizesAndFailures) {
  // A played picture with odd sides in the tight layout a player's copy uses.
  const int w = 641, h = 361;
  scoped_refptr<Buffer> odd = Buffer::Create(I420View::TightSize(w, h));
  const I420View odd_view = I420View::OfTightBuffer(*odd, w, h);
  std::memset(odd_view.y, 60, static_cast<size_t>(w) * h);
  std::memset(odd_view.u, 200, static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
  std::memset(odd_view.v, 90, static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
  const Picture camera(640, 480, 180, 90, 200);
  PreviewComposer composer;
  scoped_refptr<Buffer> out = composer.Compose(camera.view, {odd_view},
                                               {{720, 640}, {360, 640}, 2});
  ASSERT_TRUE(out);
  EXPECT_TRUE(ColumnsHave(*out, 720, 640, 360, 720, test::ConvertedColour(60, 200, 90)));

  // No camera picture, or a cell without pixels: nothing is made.
  EXPECT_FALSE(composer.Compose(I420View(), {}, {{360, 640}, {360, 640}, 1}));
  EXPECT_FALSE(composer.Compose(camera.view, {}, {{0, 0}, {0, 0}, 1}));
  // Views refuse buffers shorter than their picture.
  scoped_refptr<Buffer> short_buffer = Buffer::Create(640 * 480 * 3 / 2 - 1);
  EXPECT_TRUE(I420View::OfPackedBuffer(*short_buffer, 640, 480).IsEmpty());
  EXPECT_TRUE(I420View::OfTightBuffer(*Buffer::Create(I420View::TightSize(w, h) - 1), w, h)
                  .IsEmpty());
  EXPECT_EQ(I420View::TightSize(65536, 65536), 0u);
}

}  // namespace
}  // namespace media
