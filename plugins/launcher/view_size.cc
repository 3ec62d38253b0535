#include "plugins/launcher/view_size.h"

#include <algorithm>
#include <cstdint>

namespace launcher {

namespace {

struct SizeLimits {
  int32_t min_width;
  int32_t min_height;
  int32_t max_width;
  int32_t max_height;
};

constexpr SizeLimits kPortrait = {270, 480, 1080, 1920};
constexpr SizeLimits kLandscape = {320, 240, 1200, 900};

LONG ClampToLong(int64_t value) {
  return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

RECT FitViewRect(const RECT& rect) {
  // 64-bit, so a host's extreme coordinates cannot overflow on the way; the results are
  // clamped into 32 bits.
  int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  // Up to the next multiple of 4.
  width = (width + 3) & ~int64_t{3};
  const SizeLimits& limits = width * 16 == height * 9 ? kPortrait : kLandscape;
  const int64_t fitted_width = std::clamp<int64_t>(width, limits.min_width, limits.max_width);
  const int64_t fitted_height = std::clamp<int64_t>(height, limits.min_height, limits.max_height);
  RECT fitted = rect;
  fitted.right = ClampToLong(rect.left + fitted_width);
  fitted.bottom = ClampToLong(rect.top + fitted_height);
  return fitted;
}

}  // namespace launcher
