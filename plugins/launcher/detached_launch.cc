#include "plugins/launcher/detached_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/process/launch.h"
#include "platform/winstub/pidfd.h"

namespace launcher {

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;

// Reads exactly `size` bytes; false at the end of the pipe or on an error.
bool ReadAll(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool LaunchDetached(const base::CommandLine& command_line, winstub::ScopedFd* program) {
  if (program) program->reset();
  // Everything the intermediate needs is made before the fork.
  const std::vector<std::string> argv = command_line.argv();
  base::LaunchOptions options;
  options.inherit_handles = false;
  // The intermediate tells the program's pid on `told`, then waits on `release` until this
  // process has its pidfd: while the intermediate lives, the program is its child, and its pid
  // is not free for reuse even should the program end at once. It is released by a byte, not
  // by the end of `release`: an intermediate that another thread forks meanwhile (another
  // page's launch) holds a copy of every descriptor open then, this end too, until it goes
  // itself, and two launches at once would each wait for the other's intermediate.
  int told[2] = {-1, -1};
  int release[2] = {-1, -1};
  if (::pipe2(told, O_CLOEXEC) != 0) return false;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, release) != 0) {
    ::close(told[0]);
    ::close(told[1]);
    return false;
  }

  const pid_t intermediate = ::fork();
  if (intermediate == 0) {
    // The intermediate child: start the program (without waiting for it) and go, so the
    // program is handed to the system as soon as it runs.
    ::close(told[0]);
    ::close(release[1]);
    base::Process started = base::LaunchProcess(argv, options);
    const int32_t pid = started.IsValid() ? static_cast<int32_t>(started.Pid()) : 0;
    if (::write(told[1], &pid, sizeof(pid)) == static_cast<ssize_t>(sizeof(pid))) {
      char ignored;
      while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
      }
    }
    ::_exit(started.IsValid() ? kStarted : kNotStarted);
  }
  ::close(told[1]);
  ::close(release[0]);
  if (intermediate < 0) {
    ::close(told[0]);
    ::close(release[1]);
    return false;
  }
  int32_t pid = 0;
  if (ReadAll(told[0], &pid, sizeof(pid)) && pid > 0 && program)
    program->reset(winstub::OpenPidfd(static_cast<pid_t>(pid)));
  ::close(told[0]);
  // A socket, not a pipe: should the intermediate be gone already, the byte is lost without a
  // SIGPIPE that would end this process (the browser's).
  const char go = 1;
  while (::send(release[1], &go, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  ::close(release[1]);  // the intermediate may go now

  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0) {
    if (errno == EINTR) continue;
    // Someone else reaped it (a host that collects every child): its answer is lost, and the
    // program may well run; the channel's wait for it decides.
    return errno == ECHILD;
  }
  const bool started = WIFEXITED(status) && WEXITSTATUS(status) == kStarted;
  if (!started && program) program->reset();
  return started;
}

}  // namespace launcher
