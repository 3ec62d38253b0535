// Starting programs. The program is executed directly with its argument vector: no shell
// ever reads the command line, so no argument can change what runs.
#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/command_line.h"
#include "base/process/process.h"

namespace base {

struct LaunchOptions {
  // Wait for the program to end before returning (the Process is then no longer running).
  bool wait = false;
  // Empty: the caller's current folder.
  FilePath current_directory;
  // False: the child keeps only descriptors 0-2, whatever else of the caller's is open
  // without close-on-exec (a browser's descriptors must not reach the service it starts).
  bool inherit_handles = true;
};

// An invalid Process when the program could not be started (missing, not executable, empty
// name): the failure of the exec itself reaches the caller, not only a failed fork. A program
// name without '/' is looked up in PATH, as the system's own launch does.
Process LaunchProcess(const CommandLine& command_line, const LaunchOptions& options);
Process LaunchProcess(const std::vector<std::string>& argv, const LaunchOptions& options);

// Ends the process with `pid` at once; with `wait`, returns after it has ended.
bool KillProcess(ProcessId pid, int exit_code, bool wait);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
