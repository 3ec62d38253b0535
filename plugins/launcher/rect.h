// The rectangle of the host's view, in the host's coordinates, as the Win32 RECT.
#ifndef PLUGINS_LAUNCHER_RECT_H_
#define PLUGINS_LAUNCHER_RECT_H_

#include "platform/winstub/win_types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;

  bool operator==(const RECT& other) const = default;
};

#endif  // PLUGINS_LAUNCHER_RECT_H_
