// The window of a control that its container activates in place without windowless
// activation: a child of the container's window (child, visible, clip-siblings and
// clip-children styles) at the control's place, which paints itself on WM_PAINT through the
// control's paint function, into the window's own DC and its client rectangle. So a repaint
// the control asks for (Invalidate) reaches the screen without the container's help.
//
// Each window has a window class of its own, named after the object and unregistered with the
// window, so no class outlives the module that holds its procedure (a container may unload
// the module and load it again). On the thread of the container's window, the control's.
#ifndef PLATFORM_COM_CONTROL_CONTROL_WINDOW_H_
#define PLATFORM_COM_CONTROL_CONTROL_WINDOW_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/winstub/gdi_api.h"
#include "platform/winstub/window_api.h"

namespace com {

class ControlWindow {
 public:
  using PaintFunction = std::function<void(HDC dc, const RECT& client)>;

  static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  // The window at `position` (in the parent's client coordinates); null when the parent is no
  // window or the window cannot be made.
  static std::unique_ptr<ControlWindow> Create(HWND parent, const RECT& position,
                                               PaintFunction paint);
  // Destroys the window.
  ~ControlWindow();
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  HWND handle() const { return window_; }
  // The whole window needs painting: its WM_PAINT follows from the thread's message loop.
  void Invalidate();
  // The control's new place; the window is painted again.
  void Move(const RECT& position);

 private:
  explicit ControlWindow(PaintFunction paint);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Paint(HWND window);

  const PaintFunction paint_;
  const std::u16string class_name_;
  ATOM class_ = 0;
  HWND window_ = nullptr;
};

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_CONTROL_WINDOW_H_
