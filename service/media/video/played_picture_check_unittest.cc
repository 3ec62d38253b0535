/*
 * Starts from one descriptor that passes and changes it a little for each case, so a refusal comes
 * from the change and not from the rest. The bytes behind it stay those of a 640 x 360 picture
 * even where the descriptor claims more, which works because the check reads no plane.
 */
#include "service/media/video/played_picture_check.h"

#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "service/media/video/test/i420_test_pictures.h"

namespace media {
namespace {

TEST(PlayedPictureCheckTest, WhatARendererTakesFromAPlayer) {
  const std::vector<uint8_t> picture = test::FlatI420(640, 360, 100, 128, 128);
  const RenderPictureDesc good = test::DescribePacked(picture, 640, 360);
  ASSERT_TRUE(IsUsablePlayedPicture(good));

  struct Case {
    const char* what;
    std::function<void(RenderPictureDesc&)> change;
    bool usable;
  } const cases[] = {
      {"no Y plane", [](RenderPictureDesc& d) { d.y = nullptr; }, false},
      {"no U plane", [](RenderPictureDesc& d) { d.u = nullptr; }, false},
      {"no V plane", [](RenderPictureDesc& d) { d.v = nullptr; }, false},
      {"Y stride below the width", [](RenderPictureDesc& d) { d.y_stride = 639; }, false},
      {"U stride below half the width", [](RenderPictureDesc& d) { d.u_stride = 319; }, false},
      {"V stride below half the width", [](RenderPictureDesc& d) { d.v_stride = 319; }, false},
      {"negative stride", [](RenderPictureDesc& d) { d.y_stride = -640; }, false},
      {"zero width", [](RenderPictureDesc& d) { d.width = 0; }, false},
      {"negative height", [](RenderPictureDesc& d) { d.height = -360; }, false},
      {"wider than 4096", [](RenderPictureDesc& d) { d.width = d.y_stride = 4097; }, false},
      {"taller than 4096", [](RenderPictureDesc& d) { d.height = 4097; }, false},
      {"4096 x 4096", [](RenderPictureDesc& d) {
         // All three strides grow with the width: 4096 needs chroma rows of (4096 + 1) / 2 = 2048,
         // so this case sits exactly on each limit.
         d.width = d.height = d.y_stride = 4096;
         d.u_stride = d.v_stride = 2048;
       }, true},
      {"wider strides", [](RenderPictureDesc& d) { d.y_stride = 704; d.u_stride = 352; }, true},
      // An odd width needs chroma rows of (width + 1) / 2.
      {"odd width, short chroma", [](RenderPictureDesc& d) {
         // The Y stride is left as it was and suffices; only the chroma rows are one byte short,
         // 319 against (639 + 1) / 2 = 320.
         d.width = 639;
         d.u_stride = d.v_stride = 319;
       }, false},
      {"odd width", [](RenderPictureDesc& d) { d.width = 639; }, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    RenderPictureDesc desc = good;
    c.change(desc);
    EXPECT_EQ(IsUsablePlayedPicture(desc), c.usable) << c.what;
  }
}

}  // namespace
}  // namespace media
