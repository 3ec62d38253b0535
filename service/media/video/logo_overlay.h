// Draws the logos over the processed picture. The set is chosen by the output's aspect ratio
// (the normal logos for 4:3, the HD logos for anything else) and each logo is scaled for the
// output (its decoded size is meant for a 640- or 1280-pixel-wide picture) and placed by its
// position code and edges: 1 (and any other code) bottom-left, 2 bottom-right, 3 top-right,
// 4 top-left. A logo that does not fit with its edges is placed at edges 20, 20.
//
// The picture is drawn through a 24-bit RGB copy in libyuv's byte order (B, G, R), stored
// bottom-up like the logos' RGBA rows, and converted back. Only the rectangle the logos cover
// (widened to even sides, whole chroma samples) makes that round trip: inside it the bytes are
// those of a round trip of the whole picture, outside it the picture keeps its own, which the
// round trip would only have rounded.
//
// The scaled logos are the overlay's own: the frame's records stay as decoded, so a second
// set-up (a camera that reports its format again) scales from the decoded pictures again.
#ifndef SERVICE_MEDIA_VIDEO_LOGO_OVERLAY_H_
#define SERVICE_MEDIA_VIDEO_LOGO_OVERLAY_H_

#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "service/content/logo_params.h"
#include "service/media/base/buffer.h"
#include "service/media/base/rect.h"
#include "service/media/base/size.h"

namespace media {

// One logo as drawn: RGBA rows from the bottom row up, at (x, y) counted from the picture's
// bottom-left corner.
struct PlacedLogo {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

class LogoOverlay {
 public:
  static constexpr int kNarrowReferenceWidth = 640;
  static constexpr int kWideReferenceWidth = 1280;
  static constexpr int kFallbackEdge = 20;

  explicit LogoOverlay(const gfx::Size& output);
  ~LogoOverlay();

  // Chooses the set for the output and scales its logos; records without pixels or with a
  // zero size are skipped, as are logos that would be drawn larger than the whole picture.
  // Null draws nothing.
  void SetLogos(const content::LogoParams* logos);

  // Draws into the picture (an I420 picture of the output size) in place; false when a
  // conversion failed (the picture then stays as it was).
  bool Draw(const scoped_refptr<Buffer>& picture) const;

  const std::vector<PlacedLogo>& logos() const { return logos_; }
  bool uses_wide_set() const { return wide_; }
  // The part of the picture that goes through the RGB copy, counted from the top-left corner;
  // empty when no logo pixel falls inside the picture.
  const gfx::Rect& drawn_area() const { return drawn_area_; }

 private:
  const gfx::Size output_;
  bool wide_ = false;
  std::vector<PlacedLogo> logos_;
  gfx::Rect drawn_area_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_LOGO_OVERLAY_H_
