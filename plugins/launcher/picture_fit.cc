#include "plugins/launcher/picture_fit.h"

namespace launcher {

PictureSize FitPictureToView(int32_t picture_width,
                             int32_t picture_height,
                             int32_t view_width,
                             int32_t view_height) {
  // 64-bit products: a view side times a picture side passes 2^31 for large views. The
  // quotients are never larger than the view, so they fit 32 bits again.
  const int64_t bw = picture_width, bh = picture_height;
  const int64_t w_max = view_width, h_max = view_height;
  int64_t w = w_max, h = h_max;
  if (bw < w_max && bh >= h_max) {
    w = h_max * bw / bh;
  } else if (bw >= w_max && bh < h_max) {
    h = w_max * bh / bw;
  } else if (h_max * bw <= w_max * bh) {
    w = h_max * bw / bh;
  } else {
    h = w_max * bh / bw;
  }
  return {static_cast<int32_t>(w & ~int64_t{3}), static_cast<int32_t>(h & ~int64_t{3})};
}

}  // namespace launcher
