// Starting a program that is no child of this process. The plug-ins run inside the browser,
// which reaps no children it did not start: a service started as the browser's child would
// stay a zombie of the browser once it ends. So an intermediate child starts the program and
// exits at once; this process reaps the intermediate, and the program is left to the system.
#ifndef PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_
#define PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_

#include "base/process/command_line.h"

namespace launcher {

// Starts the command line's program with its arguments as they stand (no shell) and only the
// descriptors 0-2 of this process. True once the program itself was started; false when it
// could not be (missing, not executable, empty name) or no intermediate could be made.
bool LaunchDetached(const base::CommandLine& command_line);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_DETACHED_LAUNCH_H_
