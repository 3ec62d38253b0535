// The size a preview picture is drawn at in the view: as large as the view allows with its
// aspect kept, both sides cut down to multiples of 4.
#ifndef PLUGINS_LAUNCHER_PICTURE_FIT_H_
#define PLUGINS_LAUNCHER_PICTURE_FIT_H_

#include <cstdint>

namespace launcher {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const PictureSize& other) const = default;
};

// A picture of `picture_width` x `picture_height` (both positive) in a view of
// `view_width` x `view_height` (neither negative). A picture narrower than the view but at
// least as tall is drawn at the view's height, one wider but lower at the view's width; one
// larger or smaller in both directions at whichever side limits it. Never larger than the
// view.
PictureSize FitPictureToView(int32_t picture_width,
                             int32_t picture_height,
                             int32_t view_width,
                             int32_t view_height);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_PICTURE_FIT_H_
