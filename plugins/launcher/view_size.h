// The sizes the service renders preview pictures for, and the fitting of the host's view to
// them: a portrait view of 9:16 between 270 x 480 and 1080 x 1920, any other between
// 320 x 240 and 1200 x 900, the width always a multiple of 4.
#ifndef PLUGINS_LAUNCHER_VIEW_SIZE_H_
#define PLUGINS_LAUNCHER_VIEW_SIZE_H_

#include "platform/winstub/win_types.h"

namespace launcher {

// The view until the host sets its window.
inline constexpr RECT kDefaultViewRect = {0, 0, 520, 390};

// `rect` with its width rounded up to a multiple of 4 and both sides clamped to the limits of
// its orientation; left and top stay.
RECT FitViewRect(const RECT& rect);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_VIEW_SIZE_H_
