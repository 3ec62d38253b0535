// Watches a service that was started for a channel until the channel connects. A service that
// ends first (it crashed at start, or the App Paths entry names some other program) never
// will; one that has not connected by the deadline is given up: it is ended here, so it cannot
// connect later. Either is told once, so that the page hears of a failed start instead of
// waiting for devices that never come. A service whose channel goes while it is still on its
// way (the page was closed) is ended too: it would start with no pipe to find. On the IPC
// thread only, whose loop is an IO loop.
#ifndef PLUGINS_LAUNCHER_LAUNCH_WATCH_H_
#define PLUGINS_LAUNCHER_LAUNCH_WATCH_H_

#include <functional>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "platform/winstub/scoped_fd.h"

namespace launcher {

class LaunchWatch : public base::MessageLoopForIO::Watcher {
 public:
  // Told with what happened ("ended before it connected", "did not connect within 60000 ms;
  // ended it").
  using Failed = std::function<void(const std::string& why)>;

  LaunchWatch();
  ~LaunchWatch() override;
  LaunchWatch(const LaunchWatch&) = delete;
  LaunchWatch& operator=(const LaunchWatch&) = delete;

  // Watches `program` (a pidfd of the started service; when invalid, only the deadline
  // counts, and nothing can be ended) and the deadline; replaces an earlier watch.
  void Start(winstub::ScopedFd program, base::TimeDelta deadline, Failed failed);
  // The channel connected: nothing more is told, and the service runs on.
  void Stop();
  // The channel went before the service connected: a service still watched is ended, and
  // nothing is told.
  void End();
  bool watching() const { return static_cast<bool>(failed_); }

  // base::MessageLoopForIO::Watcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int /*fd*/) override {}

 private:
  void OnDeadline();
  // Ends the watched program; false (logged unless it had ended already) when it could not.
  bool EndProgram();
  void Tell(const std::string& why);

  winstub::ScopedFd program_;
  base::MessageLoopForIO::FileDescriptorWatcher program_watcher_;
  base::OneShotTimer<LaunchWatch> deadline_timer_;
  base::TimeDelta deadline_;
  Failed failed_;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_WATCH_H_
