/*
 * Ties each window to its C++ object through the window's user data, which the shared WndProc
 * reads back to pick the handler for a message. Without that pointer, or without a handler, the
 * message gets default processing.
 */
#include "service/content/broadcast/message_only_window.h"

#include <atomic>

#include "base/strings/utf_string_conversions.h"
#include "service/content/broadcast/win_util.h"

namespace {

std::atomic<int> g_unnamed_windows{0};

}  // namespace

MessageOnlyWindow::MessageOnlyWindow(LPCWSTR class_name, bool top_level)
    : top_level_(top_level) {
  // fetch_add returns the count before the increment, so the first unnamed window gets
  // "Random_Class_0".
  class_name_ = class_name ? std::u16string(class_name)
                           : base::ASCIIToUTF16("Random_Class_" +
                                                std::to_string(g_unnamed_windows.fetch_add(1)));
  HINSTANCE instance = GetModuleHandle(nullptr);
  WNDCLASSEX window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &MessageOnlyWindow::WndProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name_.c_str();
  // Registering a name that is registered already fails, and that is fine: the class is the
  // same.
  RegisterClassEx(&window_class);
  window_ = CreateWindowEx(0, class_name_.c_str(), u"", 0, 0, 0, 0, 0,
                           top_level_ ? nullptr : HWND_MESSAGE, nullptr, instance, nullptr);
  // Messages sent during CreateWindowEx, such as WM_CREATE, arrive before this and never reach a
  // handler. If creation failed, hwnd() stays null.
  if (window_) SetWindowUserData(window_, this);
}

MessageOnlyWindow::~MessageOnlyWindow() {
  if (window_ && IsWindow(window_)) {
    // DestroyWindow calls WndProc synchronously; clearing the pointer first keeps those last
    // messages from reaching handlers of an object being destroyed.
    SetWindowUserData(window_, nullptr);
    DestroyWindow(window_);
  }
  window_ = nullptr;
  handlers_.clear();
}

// A second handler for the same message replaces the first.
void MessageOnlyWindow::AddHandler(UINT message, const Handler& handler) {
  handlers_[message] = handler;
}

LRESULT CALLBACK MessageOnlyWindow::WndProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  auto* self = reinterpret_cast<MessageOnlyWindow*>(GetWindowUserData(window));
  if (!self) return DefWindowProc(window, message, wparam, lparam);
  auto found = self->handlers_.find(message);
  if (found == self->handlers_.end()) return DefWindowProc(window, message, wparam, lparam);
  return found->second.Run(wparam, lparam);
}
