// The host's view of the preview: where the view sits, so the service renders for its size,
// and the drawing of the latest picture into it.
#ifndef PLUGINS_LAUNCHER_WINDOW_HANDLER_H_
#define PLUGINS_LAUNCHER_WINDOW_HANDLER_H_

#include "platform/winstub/gdi_api.h"
#include "platform/winstub/win_types.h"

namespace launcher {

struct WindowInfo {
  // The host's own window object; kept, never used for drawing.
  void* window = nullptr;
  RECT rect = {0, 0, 0, 0};
};

class WindowHandler {
 public:
  // UI thread. The rectangle is fitted to the sizes the service renders (see view_size.h);
  // the fitted size is what the next connection announces to the service.
  virtual void SetWindow(const WindowInfo& info) = 0;
  // UI thread. Draws the latest picture into `rect` of `dc`, scaled with its aspect kept, at
  // the rectangle's top-left corner, leaving the rest of the rectangle as it was; without a
  // picture the whole rectangle is black.
  virtual void Paint(HDC dc, const RECT* rect) = 0;

 protected:
  // Owned by the launcher context.
  virtual ~WindowHandler() = default;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_WINDOW_HANDLER_H_
