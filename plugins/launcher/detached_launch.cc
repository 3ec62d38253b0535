#include "plugins/launcher/detached_launch.h"

#include <errno.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/process/launch.h"

namespace launcher {

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;

}  // namespace

bool LaunchDetached(const base::CommandLine& command_line) {
  // Everything the intermediate needs is made before the fork.
  const std::vector<std::string> argv = command_line.argv();
  base::LaunchOptions options;
  options.inherit_handles = false;

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    // The intermediate child: start the program (without waiting for it) and go, so the
    // program is handed to the system as soon as it runs.
    base::Process program = base::LaunchProcess(argv, options);
    ::_exit(program.IsValid() ? kStarted : kNotStarted);
  }
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0) {
    if (errno == EINTR) continue;
    // Someone else reaped it (a host that collects every child): its answer is lost, and the
    // program may well run; the channel's wait for it decides.
    return errno == ECHILD;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == kStarted;
}

}  // namespace launcher
