#ifndef PLATFORM_WINSTUB_TEST_HELPER_RECORDING_WINDOW_H_
#define PLATFORM_WINSTUB_TEST_HELPER_RECORDING_WINDOW_H_

// A message-only window of the calling thread that records every posted and timer message it
// receives, and a pump that dispatches the thread's queue as a host's loop would (poll on the
// queue descriptor, then dispatch).

#include <poll.h>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/winstub/message_pump.h"
#include "platform/winstub/window_api.h"

namespace winstub {

struct RecordedMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const RecordedMessage&) const = default;
};

class RecordingWindow {
 public:
  // Runs inside the window procedure after the message was recorded.
  using Reaction = std::function<void(const RecordedMessage&)>;

  RecordingWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"winstub_recording_window";
    RegisterClassExW(&wc);  // fails harmlessly when a window before this one registered it
    handle_ = CreateWindowExW(0, u"winstub_recording_window", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, nullptr, this);
  }
  ~RecordingWindow() {
    if (IsWindow(handle_))
      DestroyWindow(handle_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND handle() const { return handle_; }
  const std::vector<RecordedMessage>& seen() const { return seen_; }
  void set_reaction(Reaction reaction) { reaction_ = std::move(reaction); }

  // Polls and dispatches until `done` holds; false when nothing more came within `limit`.
  static bool PumpUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    pollfd p{GetMessageQueueFd(), POLLIN, 0};
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return false;
      DispatchPendingMessages();
    }
    return true;
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return TRUE;
    }
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && (message == WM_TIMER || message >= WM_USER)) {
      const RecordedMessage seen{window, message, wparam, lparam};
      self->seen_.push_back(seen);
      if (self->reaction_)
        self->reaction_(seen);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND handle_ = nullptr;
  std::vector<RecordedMessage> seen_;
  Reaction reaction_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_TEST_HELPER_RECORDING_WINDOW_H_
