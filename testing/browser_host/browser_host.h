// Plays the browser for the plug-ins: a UI thread whose loop is the browser's own, which polls
// the thread's window-message queue and dispatches what waits there (so the plug-in's
// browser-driven pump runs its tasks), and runs the page's calls as tasks between messages.
//
//   browser_host::BrowserHost host;
//   host.RunOnUI([&] { context = launcher::CreateLaunchContext(&delegate); });
#ifndef TESTING_BROWSER_HOST_BROWSER_HOST_H_
#define TESTING_BROWSER_HOST_BROWSER_HOST_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/winstub/scoped_fd.h"

namespace browser_host {

class BrowserHost {
 public:
  // Starts the UI thread.
  BrowserHost();
  // Ends the UI thread after the calls posted so far.
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  std::thread::id ui_thread_id() const { return ui_thread_.get_id(); }

  // Runs `call` on the UI thread as one task of the browser's loop and returns once it ran.
  void RunOnUI(std::function<void()> call);
  // The same without waiting.
  void PostToUI(std::function<void()> call);
  // How many window messages the browser's loop has dispatched so far.
  size_t dispatched_messages() const;

 private:
  void Loop();
  // Runs the calls posted so far; false once the host is ending.
  bool RunCalls();

  winstub::ScopedFd wake_;
  mutable std::mutex lock_;
  std::condition_variable ran_;
  std::deque<std::function<void()>> calls_;  // Guarded by lock_.
  bool ending_ = false;                      // Guarded by lock_.
  size_t dispatched_ = 0;                    // Guarded by lock_.
  std::thread ui_thread_;
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_BROWSER_HOST_H_
