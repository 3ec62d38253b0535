// A hidden window that only receives messages. The service keeps one of class
// "tovani_signature" for its whole life: the plug-ins find the running service by it.
#ifndef SERVICE_CONTENT_BROADCAST_MESSAGE_ONLY_WINDOW_H_
#define SERVICE_CONTENT_BROADCAST_MESSAGE_ONLY_WINDOW_H_

#include <map>
#include <string>

#include "base/callback.h"
#include "platform/winstub/win32.h"

class MessageOnlyWindow {
 public:
  using Handler = base::Callback<LRESULT(WPARAM, LPARAM)>;

  // A null class name takes "Random_Class_" and a process-wide counter. `top_level` makes an
  // ordinary hidden top-level window instead of a message-only one.
  MessageOnlyWindow(LPCWSTR class_name, bool top_level);
  // Destroys the window; its class stays registered.
  ~MessageOnlyWindow();
  MessageOnlyWindow(const MessageOnlyWindow&) = delete;
  MessageOnlyWindow& operator=(const MessageOnlyWindow&) = delete;

  HWND hwnd() const { return window_; }
  const std::u16string& class_name() const { return class_name_; }

  // Answers `message` with `handler` from now on; unhandled messages get default processing.
  void AddHandler(UINT message, const Handler& handler);

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HWND window_ = nullptr;
  const bool top_level_;
  std::map<UINT, Handler> handlers_;
  std::u16string class_name_;
};

#endif  // SERVICE_CONTENT_BROADCAST_MESSAGE_ONLY_WINDOW_H_
