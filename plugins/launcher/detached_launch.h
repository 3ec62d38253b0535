// Starting a program that is no child of this process. The plug-ins run inside the browser,
// which reaps no children it did not start: a service started as the browser's child would
// stay a zombie of the browser once it ends. So an intermediate child starts the program and
// exits; this process reaps the intermediate, and the program is left to the system.
//
// The program can still be watched: before the intermediate goes, it tells its pid, and this
// process opens a pidfd of it while the program is still the intermediate's child (so the pid
// can name no other process yet).
#ifndef PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_
#define PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_

#include "base/process/command_line.h"
#include "platform/winstub/scoped_fd.h"

namespace launcher {

// Starts the command line's program with its arguments as they stand (no shell) and only the
// descriptors 0-2 of this process. True once the program itself was started; false when it
// could not be (missing, not executable, empty name) or no intermediate could be made. With
// `program`, a started program's pidfd (close-on-exec; readable once the program has ended)
// is handed out there, or an invalid one when none could be had.
bool LaunchDetached(const base::CommandLine& command_line,
                    winstub::ScopedFd* program = nullptr);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_
