/*
 * Scales a set of logos for one output size and blends them into I420 pictures of that size.
 * SetLogos does the preparation: it picks the set, scales and places each usable logo, and stores
 * the rectangle around them. Draw reuses those results for each picture: it converts the rectangle
 * to bottom-up RGB, blends the logos in stored order, so a later one covers an earlier one, and
 * converts back over the same planes. Logo positions count from the bottom edge but the rectangle
 * counts from the top, so the helpers between them turn the vertical axis over.
 */
#include "service/media/video/logo_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "base/logging.h"
#include "libyuv/convert.h"
#include "libyuv/convert_from.h"
#include "libyuv/scale_argb.h"
#include "libyuv/video_common.h"
#include "service/media/video/i420_picture.h"

namespace media {

namespace {

constexpr float kFourToThree = 1.3333334f;

// Returns an empty vector when libyuv reports an error, and SetLogos then skips the logo. Scaling
// filters each of the four bytes separately, so the R, G, B, A order is kept.
std::vector<uint8_t> ScaleLogo(const content::LogoEntry& entry, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  if (libyuv::ARGBScale(entry.pixels.get(), entry.picture_width * 4, entry.picture_width,
                        entry.picture_height, pixels.data(), width * 4, width, height,
                        libyuv::kFilterBilinear) != 0)
    pixels.clear();
  return pixels;
}

// The edges made a position of the picture, from its bottom-left corner.
void Place(const gfx::Size& output, int position, int x_edge, int y_edge, PlacedLogo* logo) {
  // One edge that does not fit replaces both: on 1280x720, a 200x100 logo at position 2 with edges
  // 30, 700 has only 620 rows to spare, so it lands at x = 1280 - 20 - 200 = 1060, y = 20.
  if (output.height() - logo->height < y_edge || output.width() - logo->width < x_edge)
    x_edge = y_edge = LogoOverlay::kFallbackEdge;
  int x = x_edge, y = y_edge;
  switch (position) {
    case 2:
      x = output.width() - x_edge - logo->width;
      break;
    case 3:
      x = output.width() - x_edge - logo->width;
      y = output.height() - y_edge - logo->height;
      break;
    case 4:
      y = output.height() - logo->height - y_edge;
      break;
  }
  // The fallback edges can still be too large: a logo 1270 wide on 1280 columns gets x = -10 at
  // position 2. With x and y at least 0, only the top and right need cutting later.
  logo->x = std::max(x, 0);
  logo->y = std::max(y, 0);
}

// The logo's rows and columns that fall inside the picture.
int VisibleRows(const PlacedLogo& logo, const gfx::Size& output) {
  return std::min(logo.height, output.height() - logo.y);
}
int VisibleColumns(const PlacedLogo& logo, const gfx::Size& output) {
  return std::min(logo.width, output.width() - logo.x);
}

int EvenDown(int value) { return value & ~1; }
int EvenUp(int value) { return (value + 1) & ~1; }

// The rectangle around every visible logo pixel, from the top-left corner, with even sides
// and origin so that it holds whole chroma samples.
gfx::Rect DrawnArea(const std::vector<PlacedLogo>& logos, const gfx::Size& output) {
  // Starts inside out, so that without a visible logo right <= left holds and the result is empty.
  int left = output.width(), top = output.height(), right = 0, bottom = 0;
  for (const PlacedLogo& logo : logos) {
    const int rows = VisibleRows(logo, output), columns = VisibleColumns(logo, output);
    if (rows <= 0 || columns <= 0) continue;
    left = std::min(left, logo.x);
    right = std::max(right, logo.x + columns);
    top = std::min(top, output.height() - logo.y - rows);
    bottom = std::max(bottom, output.height() - logo.y);
  }
  if (right <= left || bottom <= top) return gfx::Rect();
  // Rounds outward: columns 21 to 633 become 20 to 634, rows 9 to 467 become 8 to 468. The upper
  // limits matter for an odd-sized picture, where rounding up would step outside it.
  left = EvenDown(left);
  top = EvenDown(top);
  right = std::min(EvenUp(right), output.width());
  bottom = std::min(EvenUp(bottom), output.height());
  return gfx::Rect(left, top, right - left, bottom - top);
}

// Blends the logo into the bottom-up RGB rows of the drawn area; pixels outside the picture
// are left out. The logo is R, G, B, A; the picture B, G, R.
void Blend(const PlacedLogo& logo, const gfx::Size& output, const gfx::Rect& area,
           uint8_t* rgb) {
  const int rows = VisibleRows(logo, output);
  const int columns = VisibleColumns(logo, output);
  if (rows <= 0 || columns <= 0) return;
  // The area's bottom row, counted from the picture's bottom edge.
  const int area_bottom = output.height() - area.y() - area.height();
  for (int row = 0; row < rows; ++row) {
    const uint8_t* from = &logo.pixels[static_cast<size_t>(row) * logo.width * 4];
    // With the area (20, 8, 614, 460) of a 480-row picture, area_bottom is 12, so a logo at (21,
    // 13) starts in row 1, column 1 of the copy.
    uint8_t* to = rgb + (static_cast<size_t>(logo.y + row - area_bottom) * area.width() +
                         (logo.x - area.x())) * 3;
    for (int column = 0; column < columns; ++column, from += 4, to += 3) {
      const int alpha = from[3];
      // Blending at alpha 0 would still darken the picture, since 255 * 255 >> 8 is 254.
      if (alpha == 0) continue;
      to[0] = static_cast<uint8_t>((to[0] * (255 - alpha) + from[2] * alpha) >> 8);
      to[1] = static_cast<uint8_t>((to[1] * (255 - alpha) + from[1] * alpha) >> 8);
      to[2] = static_cast<uint8_t>((to[2] * (255 - alpha) + from[0] * alpha) >> 8);
    }
  }
}

}  // namespace

LogoOverlay::LogoOverlay(const gfx::Size& output) : output_(output) {}

LogoOverlay::~LogoOverlay() = default;

void LogoOverlay::SetLogos(const content::LogoParams* logos) {
  logos_.clear();
  drawn_area_ = gfx::Rect();
  if (!logos || output_.IsEmpty()) return;
  const float ratio = static_cast<float>(output_.width()) / static_cast<float>(output_.height());
  wide_ = !(std::fabs(ratio - kFourToThree) < 0.001f);
  const content::LogoParams::LogoMap& set = wide_ ? logos->hd() : logos->normal();
  const float reference = wide_ ? kWideReferenceWidth : kNarrowReferenceWidth;
  for (const auto& [index, entry] : set) {
    if (!entry || !entry->pixels || entry->picture_width <= 0 || entry->picture_height <= 0)
      continue;
    PlacedLogo logo;
    logo.width = static_cast<int>((output_.width() / reference) * entry->picture_width);
    // The height follows the width already cut to an integer: a 200x100 logo on a 500-wide output
    // gets 78.125, so 78, and then 78 / 2 = 39.
    logo.height = static_cast<int>(
        logo.width / (static_cast<float>(entry->picture_width) / entry->picture_height));
    if (logo.width <= 0 || logo.height <= 0 ||
        static_cast<int64_t>(logo.width) * logo.height > output_.GetArea())
      continue;
    logo.pixels = ScaleLogo(*entry, logo.width, logo.height);
    if (logo.pixels.empty()) continue;
    Place(output_, entry->position, entry->x_edge, entry->y_edge, &logo);
    logos_.push_back(std::move(logo));
  }
  drawn_area_ = DrawnArea(logos_, output_);
}

bool LogoOverlay::Draw(const scoped_refptr<Buffer>& picture) const {
  if (logos_.empty()) return true;
  const scoped_refptr<VideoFrame> frame = WrapI420(picture, output_);
  if (!frame) return false;
  if (drawn_area_.size().IsEmpty()) return true;
  const int width = drawn_area_.width(), height = drawn_area_.height();
  const int y_stride = frame->stride(VideoFrame::kYPlane);
  const int u_stride = frame->stride(VideoFrame::kUPlane);
  const int v_stride = frame->stride(VideoFrame::kVPlane);
  // The area's origin is even, so halving it for U and V below hits the chroma sample of exactly
  // this luma pixel.
  uint8_t* const y = frame->data(VideoFrame::kYPlane) +
                     static_cast<ptrdiff_t>(drawn_area_.y()) * y_stride + drawn_area_.x();
  uint8_t* const u = frame->data(VideoFrame::kUPlane) +
                     static_cast<ptrdiff_t>(drawn_area_.y() / 2) * u_stride + drawn_area_.x() / 2;
  uint8_t* const v = frame->data(VideoFrame::kVPlane) +
                     static_cast<ptrdiff_t>(drawn_area_.y() / 2) * v_stride + drawn_area_.x() / 2;
  // Every byte is written by the conversion: no need to clear it first.
  const size_t rgb_size = static_cast<size_t>(width) * height * 3;
  const std::unique_ptr<uint8_t[]> rgb(new uint8_t[rgb_size]);
  // The negative height flips the rows, so the copy starts with the bottom row, as Blend expects.
  int result = libyuv::I420ToRGB24(y, y_stride, u, u_stride, v, v_stride, rgb.get(), width * 3,
                                   width, -height);
  if (result != 0) {
    LOG(INFO) << "Render: I420ToRGB24 Failed! ret:" << result;
    return false;
  }
  for (const PlacedLogo& logo : logos_) Blend(logo, output_, drawn_area_, rgb.get());
  // The negative source height flips the rows back to top-down while the result overwrites the
  // area in the picture's own planes.
  result = libyuv::ConvertToI420(rgb.get(), rgb_size, y, y_stride, u, u_stride, v, v_stride, 0,
                                 0, width, -height, width, height, libyuv::kRotate0,
                                 libyuv::FOURCC_24BG);
  return result == 0;
}

}  // namespace media
