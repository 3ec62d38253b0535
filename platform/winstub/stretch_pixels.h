#ifndef PLATFORM_WINSTUB_STRETCH_PIXELS_H_
#define PLATFORM_WINSTUB_STRETCH_PIXELS_H_

#include "platform/winstub/pixel_rows.h"

namespace winstub {

enum class StretchFilter {
  // Each destination pixel takes the nearest source pixel (its centre's).
  kNearest,
  // Each destination pixel is the mean of the source area it covers, every source pixel
  // weighted by the share of it that falls inside (a box filter, as halftone stretching
  // averages).
  kArea,
};

// Scales the `source_box` part of `source` onto `destination_box` of `destination`. The
// source box lies inside the source and both boxes have positive extents; the destination
// box may reach past the destination, whose pixels outside it are never touched. Only the
// destination pixels that are visible are computed, so the cost follows the visible part, not
// the box.
void StretchPixels(const PixelRows& source,
                   const PixelBox& source_box,
                   const PixelRows& destination,
                   const PixelBox& destination_box,
                   StretchFilter filter);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_STRETCH_PIXELS_H_
