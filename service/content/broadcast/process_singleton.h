// One service per user logon. The first service owns a hidden message-only window of class
// "tovani_message_window"; a service started later finds it, hands its channel id over with
// WM_COPYDATA and exits, and the running one connects to the new channel.
//
// The window's socket lives in the user's 0700 runtime folder and both ends check that the
// peer is the same user, so only the user's own processes can hand a channel over.
#ifndef SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_
#define SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_

#include <string>
#include <vector>

#include "base/callback.h"
#include "platform/winstub/win32.h"

namespace content {

class ProcessSingleton {
 public:
  // Gets a channel id (UTF-8, with the NUL characters that travelled with it).
  using HandOverCallback = base::Callback<void(const std::string&)>;

  // Looks for a running instance and, when there is none, becomes it (creates the window).
  // Processes starting at the same moment agree through the start-up mutex.
  ProcessSingleton();
  ~ProcessSingleton();
  ProcessSingleton(const ProcessSingleton&) = delete;
  ProcessSingleton& operator=(const ProcessSingleton&) = delete;

  // Another instance runs.
  bool HasRemote() const;

  // Second instance: hands `channel_id` to the running one and returns when it answered (or
  // after 20 s).
  void NotifyOtherProcess(const std::string& channel_id);

  // Ids handed over before the callback was set (the window answers from the first turn of
  // the main loop, before the channel context exists) are passed to it here, in order.
  void SetCallback(const HandOverCallback& callback);

  // Destroys the own window, so a service started from now on becomes the running one.
  void Cleanup();

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Takes a hand-over: UTF-16 text whose part before the first NUL is a channel id of the
  // plug-ins' form. Anything else is refused (0) and logged, and the callback never sees it.
  LRESULT OnCopyData(WPARAM wparam, const COPYDATASTRUCT* cds);

  // Null when another instance runs or after Cleanup.
  HWND own_window() const { return window_; }

 private:
  HWND window_ = nullptr;
  HWND remote_window_ = nullptr;
  HandOverCallback callback_;
  std::vector<std::string> early_ids_;  // handed over while no callback was set
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_
