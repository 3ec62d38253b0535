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

void LaunchWatch::Start(winstub::ScopedFd program, base::TimeDelta deadline, Failed failed) {
  Stop();
  failed_ = std::move(failed);
  deadline_ = deadline;
  program_ = std::move(program);
  // A pidfd becomes readable when its process has ended.
  if (program_.is_valid() &&
      !base::MessageLoopForIO::current()->WatchFileDescriptor(
          program_.get(), false, base::MessageLoopForIO::WATCH_READ, &program_watcher_, this)) {
    program_.reset();
  }
  deadline_timer_.Start(FROM_HERE, deadline, this, &LaunchWatch::OnDeadline);
}

void LaunchWatch::Stop() {
  failed_ = nullptr;
  program_watcher_.StopWatchingFileDescriptor();
  program_.reset();
  deadline_timer_.Stop();
}

void LaunchWatch::End() {
  if (watching() && EndProgram())
    LOG(INFO) << "Service still starting when its channel went; ended it";
  Stop();
}

void LaunchWatch::OnFileCanReadWithoutBlocking(int /*fd*/) {
  Tell("ended before it connected");
}

void LaunchWatch::OnDeadline() {
  std::string why = "did not connect within " + std::to_string(deadline_.InMilliseconds()) + " ms";
  // Given up: a service that connected after this would meet a page told its start failed.
  if (EndProgram()) why += "; ended it";
  Tell(why);
}

bool LaunchWatch::EndProgram() {
  if (!program_.is_valid()) return false;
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
