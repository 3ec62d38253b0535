// Watches a service that was started for a channel until the channel connects. A service that
// ends first (it crashed at start, or the App Paths entry names some other program) never
// will; one that has not connected by the deadline is given up: it is ended here, so it cannot
// connect later. Either is told once, so that the page hears of a failed start instead of
// waiting for devices that never come. A service whose channel goes while it is still on its
// way (the page was closed) is ended too: it would start with no pipe to find. On the IPC
// thread only, whose loop is an IO loop.
//
// A service that finds another one running hands its channel id over to it and ends: two pages
// that launch at the same moment both find no service to end, and the later of the two
// services hands over. So a started service that ends while another runs is no failed start:
// the watch follows the running one, which is to connect, until the same deadline (and its
// end before that is a failed start); that one serves another page too, so it is never ended
// here.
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
  // The service running now, as a pidfd (invalid when none runs), asked when the watched one
  // has ended.
  using FindRunning = std::function<winstub::ScopedFd()>;

  LaunchWatch();
  ~LaunchWatch() override;
  LaunchWatch(const LaunchWatch&) = delete;
  LaunchWatch& operator=(const LaunchWatch&) = delete;

  // Watches `program` (a pidfd of the started service; when invalid, only the deadline
  // counts, and nothing can be ended) and the deadline; replaces an earlier watch.
  void Start(winstub::ScopedFd program, base::TimeDelta deadline, Failed failed,
             FindRunning find_running);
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
  // Watches `program`; false when its end cannot be watched.
  bool Watch(winstub::ScopedFd program);
  // Ends the watched program, if this channel started it; false (logged unless it had ended
  // already) when it could not.
  bool EndProgram();
  void Tell(const std::string& why);

  winstub::ScopedFd program_;
  // The program watched is a running service the started one handed the channel to.
  bool following_ = false;
  base::MessageLoopForIO::FileDescriptorWatcher program_watcher_;
  base::OneShotTimer<LaunchWatch> deadline_timer_;
  base::TimeDelta deadline_;
  Failed failed_;
  FindRunning find_running_;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_WATCH_H_
