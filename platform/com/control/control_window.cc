/*
 * Creates a child window with a window class of its own and paints it through a callback. Create
 * registers the class and passes the object to CreateWindowExW; Procedure stores that pointer in
 * the window and finds the object through it for later messages. WM_PAINT goes to Paint, and other
 * messages get the default handling.
 */
#include "platform/com/control/control_window.h"

#include <cstdio>

#include "platform/winstub/paint_api.h"

namespace com {

namespace {

// The object's address makes the name unique among the live windows of the process; its plain
// ASCII characters widen one to one.
std::u16string ClassNameFor(const void* window) {
  char name[64];
  std::snprintf(name, sizeof(name), "Dravu_ControlWindow_%p", window);
  return std::u16string(name, name + std::char_traits<char>::length(name));
}

}  // namespace

// static
std::unique_ptr<ControlWindow> ControlWindow::Create(HWND parent, const RECT& position,
                                                     PaintFunction paint) {
  if (!parent) return nullptr;
  std::unique_ptr<ControlWindow> control(new ControlWindow(std::move(paint)));
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ControlWindow::Procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = control->class_name_.c_str();
  control->class_ = RegisterClassExW(&window_class);
  // The early returns need no undoing of their own: the destructor reverses just the steps whose
  // class_ or window_ is set.
  if (!control->class_) return nullptr;
  // The object is found from the window from its first message on (WM_NCCREATE).
  control->window_ = CreateWindowExW(
      0, control->class_name_.c_str(), nullptr, kStyle, position.left, position.top,
      position.right - position.left, position.bottom - position.top, parent, nullptr,
      window_class.hInstance, control.get());
  if (!control->window_) return nullptr;
  return control;
}

ControlWindow::ControlWindow(PaintFunction paint)
    : paint_(std::move(paint)), class_name_(ClassNameFor(this)) {}

ControlWindow::~ControlWindow() {
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  if (window_) DestroyWindow(window_);
  if (class_) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

void ControlWindow::Invalidate() { InvalidateRect(window_, nullptr, TRUE); }

void ControlWindow::Move(const RECT& position) {
  MoveWindow(window_, position.left, position.top, position.right - position.left,
             position.bottom - position.top, TRUE);
}

// static
LRESULT CALLBACK ControlWindow::Procedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO; these take the
  // default path.
  auto* control = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_PAINT && control) {
    control->Paint(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Takes the handle from the message, since window_ is set only once CreateWindowExW has returned.
void ControlWindow::Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (!dc) return;
  RECT client = {0, 0, 0, 0};
  GetClientRect(window, &client);
  paint_(dc, client);
  EndPaint(window, &paint);
}

}  // namespace com
