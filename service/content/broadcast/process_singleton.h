// One service per user logon. The first service owns a hidden message-only window of class
// "tovani_message_window"; a service started later finds it, hands its channel id over with
// WM_COPYDATA and exits, and the running one connects to the new channel.
//
// A service destroys its window in the same step in which it decides to end, and with it every
// hand-over it has not answered; an id it took before is one it stays for. So a later service
// ends only on an answer. When the window went unanswered, it looks again: it hands the id to a
// newer service, or becomes the running one itself and serves the id.
//
// The window's socket lives in the user's 0700 runtime folder and both ends check that the
// peer is the same user, so only the user's own processes can hand a channel over.
#ifndef SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_
#define SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_

#include <string>
#include <vector>

#include "base/callback.h"
#include "base/time/time.h"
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

  // What became of a channel id handed to the running instance.
  enum class HandOver {
    kTaken,    // the running instance took it and serves it from now on
    kRefused,  // the running instance answered that it holds no channel id
    // No instance answered: one that is there did not answer in 20 s (it may still take the
    // id), or instances kept going before they answered until the time to look again ran out.
    kNoAnswer,
    // The running instance went before it answered, and none took its place: this process is
    // the running instance now (own_window() is set, unless creating it failed) and must serve
    // the id itself.
    kBecameInstance,
  };

  // Second instance (no own window): hands `channel_id` to the running one, also when the
  // window found at construction has gone since. Returns once an instance answered, after 20 s
  // without an answer, or once this process has become the instance.
  HandOver NotifyOtherProcess(const std::string& channel_id);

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

  void set_hand_over_timeout_for_testing(base::TimeDelta timeout) {
    hand_over_timeout_ = timeout;
  }

 private:
  // Under the start-up mutex: takes the running instance's window as the remote one or, when
  // there is none, creates the own window.
  void FindOrCreateWindow();
  // One WM_COPYDATA to the remote window; false with the system error when it went
  // unanswered.
  bool SendHandOver(const std::u16string& text, DWORD_PTR* answer, DWORD* error) const;

  HWND window_ = nullptr;
  HWND remote_window_ = nullptr;
  HandOverCallback callback_;
  std::vector<std::string> early_ids_;  // handed over while no callback was set
  base::TimeDelta hand_over_timeout_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_PROCESS_SINGLETON_H_
