// Test support: runs crash_test_child with a scenario and collects what it reports on its
// events descriptor and how it ended. Every wait is bounded; a child still running at the
// end is killed.
#ifndef PLATFORM_CRASH_TEST_CHILD_CRASH_CHILD_H_
#define PLATFORM_CRASH_TEST_CHILD_CRASH_CHILD_H_

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/process/launch.h"
#include "base/process/process.h"

namespace crash {
namespace testing {

class CrashChild {
 public:
  // Starts `scenario` with `dump_folder`; `module` is the plug-in-like module to load.
  CrashChild(const std::string& scenario, const std::string& dump_folder,
             const std::string& module = std::string()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return;
    // Only the write end reaches the child.
    ::fcntl(fds[1], F_SETFD, 0);
    std::vector<std::string> argv = {CRASH_TEST_CHILD, scenario, dump_folder,
                                     std::to_string(fds[1])};
    if (!module.empty())
      argv.push_back(module);
    process_ = base::LaunchProcess(argv, base::LaunchOptions());
    ::close(fds[1]);
    events_ = fds[0];
  }
  CrashChild(const CrashChild&) = delete;
  CrashChild& operator=(const CrashChild&) = delete;
  ~CrashChild() {
    if (process_.IsValid() && !ended_)
      process_.Terminate(0, true);
    if (events_ >= 0)
      ::close(events_);
  }

  bool started() const { return process_.IsValid() && events_ >= 0; }
  pid_t pid() const { return process_.Pid(); }

  // Reads events until one equals `line`; false when the child ended or went quiet first.
  bool WaitForEvent(const std::string& line) {
    for (std::string next; ReadEvent(&next);) {
      if (next == line)
        return true;
    }
    return false;
  }

  // Reads the remaining events and waits for the end: the exit code, or 128 + the signal
  // that ended the child; -1 when it did not end in time.
  int Finish() {
    for (std::string next; ReadEvent(&next);) {
    }
    int code = -1;
    ended_ = process_.WaitForExitWithTimeout(std::chrono::seconds(60), &code);
    return ended_ ? code : -1;
  }

  // Every event read so far, in order.
  const std::vector<std::string>& events() const { return events_seen_; }

  // The events that begin with `prefix`.
  std::vector<std::string> EventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& event : events_seen_) {
      if (event.rfind(prefix, 0) == 0)
        found.push_back(event);
    }
    return found;
  }

 private:
  bool ReadEvent(std::string* line) {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        *line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        events_seen_.push_back(*line);
        return true;
      }
      pollfd ready{events_, POLLIN, 0};
      if (events_ < 0 || ::poll(&ready, 1, 60000) <= 0)
        return false;
      char chunk[4096];
      const ssize_t n = ::read(events_, chunk, sizeof(chunk));
      if (n <= 0)
        return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  base::Process process_;
  int events_ = -1;
  bool ended_ = false;
  std::string buffer_;
  std::vector<std::string> events_seen_;
};

}  // namespace testing
}  // namespace crash

#endif  // PLATFORM_CRASH_TEST_CHILD_CRASH_CHILD_H_
