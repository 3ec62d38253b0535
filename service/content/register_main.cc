#include "service/content/register_main.h"

#include "base/logging.h"

namespace content {

// The copying and registration of the plug-ins are not part of this build yet: the mode is
// reached, says so, and ends like a registration that started its programs.
int RegisterMain(const base::CommandLine& command_line) {
  LOG(INFO) << "Register mode ("
            << (command_line.HasSwitch("u") ? "uninstall" : "install")
            << "): plug-in registration is not available in this build";
  return 0;
}

}  // namespace content
