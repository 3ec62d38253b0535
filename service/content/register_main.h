// The run mode "register": puts the plug-ins in place and registers them (with switch u:
// unregisters and removes them).
#ifndef SERVICE_CONTENT_REGISTER_MAIN_H_
#define SERVICE_CONTENT_REGISTER_MAIN_H_

#include "base/process/command_line.h"

namespace content {

int RegisterMain(const base::CommandLine& command_line);

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_MAIN_H_
