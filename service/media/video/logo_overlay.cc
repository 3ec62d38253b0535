#include "service/media/video/logo_overlay.h"

#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "libyuv/convert.h"
#include "libyuv/convert_from.h"
#include "libyuv/scale_argb.h"
#include "libyuv/video_common.h"
#include "service/media/video/i420_picture.h"

namespace media {

namespace {

constexpr float kFourToThree = 1.3333334f;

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
  logo->x = std::max(x, 0);
  logo->y = std::max(y, 0);
}

// Blends the logo into the bottom-up RGB rows; pixels outside the picture are left out.
// The logo is R, G, B, A; the picture B, G, R.
void Blend(const PlacedLogo& logo, const gfx::Size& output, uint8_t* rgb) {
  const int rows = std::min(logo.height, output.height() - logo.y);
  const int columns = std::min(logo.width, output.width() - logo.x);
  for (int row = 0; row < rows; ++row) {
    const uint8_t* from = &logo.pixels[static_cast<size_t>(row) * logo.width * 4];
    uint8_t* to = rgb + (static_cast<size_t>(logo.y + row) * output.width() + logo.x) * 3;
    for (int column = 0; column < columns; ++column, from += 4, to += 3) {
      const int alpha = from[3];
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
}

bool LogoOverlay::Draw(const scoped_refptr<Buffer>& picture) const {
  if (logos_.empty()) return true;
  const scoped_refptr<VideoFrame> frame = WrapI420(picture, output_);
  if (!frame) return false;
  const int width = output_.width(), height = output_.height();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  int result = libyuv::I420ToRGB24(
      frame->data(VideoFrame::kYPlane), frame->stride(VideoFrame::kYPlane),
      frame->data(VideoFrame::kUPlane), frame->stride(VideoFrame::kUPlane),
      frame->data(VideoFrame::kVPlane), frame->stride(VideoFrame::kVPlane), rgb.data(),
      width * 3, width, -height);
  if (result != 0) {
    LOG(INFO) << "Render: I420ToRGB24 Failed! ret:" << result;
    return false;
  }
  for (const PlacedLogo& logo : logos_) Blend(logo, output_, rgb.data());
  result = libyuv::ConvertToI420(
      rgb.data(), rgb.size(), frame->data(VideoFrame::kYPlane),
      frame->stride(VideoFrame::kYPlane), frame->data(VideoFrame::kUPlane),
      frame->stride(VideoFrame::kUPlane), frame->data(VideoFrame::kVPlane),
      frame->stride(VideoFrame::kVPlane), 0, 0, width, -height, width, height, libyuv::kRotate0,
      libyuv::FOURCC_24BG);
  return result == 0;
}

}  // namespace media
