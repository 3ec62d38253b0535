#include "base/process/launch.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace base {

namespace {

// Holds the spawn attributes and file actions so every return path releases them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Process LaunchProcess(const std::vector<std::string>& argv, const LaunchOptions& options) {
  if (argv.empty() || argv[0].empty()) return Process();

  SpawnSetup setup;
  // The child starts with default signal handling and no blocked signals, whatever the
  // parent's threads had set (an ignored SIGPIPE would otherwise be inherited).
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(setup.attributes(), &all_signals);
  posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (!options.current_directory.empty() &&
      posix_spawn_file_actions_addchdir_np(setup.actions(),
                                           options.current_directory.value().c_str()) != 0) {
    return Process();
  }
  if (!options.inherit_handles &&
      posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1) != 0) {
    return Process();
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  bool search_path = argv[0].find('/') == std::string::npos;
  // posix_spawn reports a failed exec as its result, so a missing program is a failed
  // launch here, not a child that dies at once.
  int error = search_path
                  ? posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(),
                                 args.data(), environ)
                  : posix_spawn(&pid, args[0], setup.actions(), setup.attributes(),
                                args.data(), environ);
  if (error != 0) return Process();

  Process process = Process::FromChild(pid);
  if (options.wait) {
    int ignored;
    process.WaitForExit(&ignored);
  }
  return process;
}

Process LaunchProcess(const CommandLine& command_line, const LaunchOptions& options) {
  return LaunchProcess(command_line.argv(), options);
}

bool KillProcess(ProcessId pid, int exit_code, bool wait) {
  Process process = Process::Open(pid);
  return process.IsValid() && process.Terminate(exit_code, wait);
}

}  // namespace base
