// rundll32 <file>,<entry>: loads the module and calls the entry without arguments. The file
// part ends at the last comma, so a path may hold commas itself. Exits non-zero when the
// module does not load or has no such entry.
#include <cstdio>
#include <string>

#include "platform/winstub/tools/module_call.h"

int main(int argc, char** argv) {
  const std::string target = argc >= 2 ? argv[1] : "";
  const std::string::size_type comma = target.rfind(',');
  if (argc != 2 || comma == std::string::npos || comma == 0 || comma + 1 == target.size()) {
    std::fprintf(stderr, "usage: rundll32 <file>,<entry>\n");
    return winstub::kModuleCallBadArguments;
  }
  const std::string entry = target.substr(comma + 1);
  std::string message;
  const winstub::ModuleCallResult result =
      winstub::CallModuleEntry(target.substr(0, comma), entry.c_str(), false, &message);
  if (result != winstub::kModuleCallSucceeded)
    std::fprintf(stderr, "rundll32: %s\n", message.c_str());
  return result;
}
