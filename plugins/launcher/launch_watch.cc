#include "plugins/launcher/launch_watch.h"

#include <errno.h>
#include <signal.h>

#include <string>
#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "platform/winstub/pidfd.h"

namespace launcher {

LaunchWatch::LaunchWatch() = default;

LaunchWatch::~LaunchWatch() { Stop(); }

void LaunchWatch::Start(winstub::ScopedFd program, base::TimeDelta deadline, Failed failed,
                        FindRunning find_running) {
  Stop();
  failed_ = std::move(failed);
  find_running_ = std::move(find_running);
  deadline_ = deadline;
  Watch(std::move(program));
  deadline_timer_.Start(FROM_HERE, deadline, this, &LaunchWatch::OnDeadline);
}

bool LaunchWatch::Watch(winstub::ScopedFd program) {
  program_watcher_.StopWatchingFileDescriptor();
  program_ = std::move(program);
  // A pidfd becomes readable when its process has ended.
  if (program_.is_valid() &&
      !base::MessageLoopForIO::current()->WatchFileDescriptor(
          program_.get(), false, base::MessageLoopForIO::WATCH_READ, &program_watcher_, this)) {
    program_.reset();
  }
  return program_.is_valid();
}

void LaunchWatch::Stop() {
  failed_ = nullptr;
  find_running_ = nullptr;
  program_watcher_.StopWatchingFileDescriptor();
  program_.reset();
  following_ = false;
  deadline_timer_.Stop();
}

void LaunchWatch::End() {
  if (watching() && EndProgram())
    LOG(INFO) << "Service still starting when its channel went; ended it";
  Stop();
}

void LaunchWatch::OnFileCanReadWithoutBlocking(int /*fd*/) {
  if (following_) {
    Tell("was handed to a service that ended before it connected");
    return;
  }
  // The service it ended for may be the one that took the id; a service started later than
  // this one cannot be told apart from it, and the deadline bounds the wait for either.
  winstub::ScopedFd running = find_running_ ? find_running_() : winstub::ScopedFd();
  if (running.is_valid() && Watch(std::move(running))) {
    following_ = true;
    LOG(INFO) << "Started service ended before it connected while another service runs: "
                 "waiting for that one to take the channel";
    return;
  }
  Tell("ended before it connected");
}

void LaunchWatch::OnDeadline() {
  std::string why = "did not connect within " + std::to_string(deadline_.InMilliseconds()) + " ms";
  // Given up: a service that connected after this would meet a page told its start failed.
  if (EndProgram()) why += "; ended it";
  Tell(why);
}

bool LaunchWatch::EndProgram() {
  if (!program_.is_valid() || following_) return false;
  if (winstub::SignalThroughPidfd(program_.get(), SIGKILL) == 0) return true;
  if (errno != ESRCH) PLOG(WARNING) << "Service start given up, but it could not be ended";
  return false;
}

void LaunchWatch::Tell(const std::string& why) {
  Failed failed = std::move(failed_);
  Stop();
  if (failed) failed(why);
}

}  // namespace launcher
