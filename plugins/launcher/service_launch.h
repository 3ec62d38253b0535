// Ending a running service and starting a new one for a channel.
#ifndef PLUGINS_LAUNCHER_SERVICE_LAUNCH_H_
#define PLUGINS_LAUNCHER_SERVICE_LAUNCH_H_

#include <string>

#include "base/process/command_line.h"
#include "platform/winstub/scoped_fd.h"

namespace launcher {

// Ends the service that keeps the message-only window "tovani_signature", if one runs, and
// returns once it has ended. One service runs per user: it may serve another page, which then
// sees its channel fail.
void EndRunningService();

// A pidfd of the service that keeps "tovani_signature" now; invalid when none runs.
winstub::ScopedFd OpenRunningService();

// The service's command line: the program `path` and the switch channel_id with `channel_id`.
base::CommandLine BuildServiceCommandLine(const std::string& path, const std::string& channel_id);

// Starts the service at `path` for `channel_id` without waiting for it; false when it could
// not be started (an empty path included). With `program`, the started service's pidfd is
// handed out there (invalid when none could be had).
bool LaunchService(const std::string& path, const std::string& channel_id,
                   winstub::ScopedFd* program = nullptr);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SERVICE_LAUNCH_H_
