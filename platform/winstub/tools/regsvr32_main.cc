// regsvr32 [/s] [/u] <file>: registers a module by calling its DllRegisterServer, or with /u
// unregisters it by calling DllUnregisterServer. Without /s the outcome is printed (the
// system shows it in a message box). The exit code says what failed.
#include <cstdio>
#include <string>

#include "platform/winstub/tools/module_call.h"

namespace {

// Options are one letter after "/" or "-"; anything longer is a file, so absolute paths,
// which begin with "/" here, are files.
bool IsAnyOption(const std::string& argument) {
  return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-');
}

bool IsOption(const std::string& argument, char name) {
  return IsAnyOption(argument) && (argument[1] == name || argument[1] == name - 'a' + 'A');
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  bool unregister = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (IsOption(argument, 's')) {
      silent = true;
    } else if (IsOption(argument, 'u')) {
      unregister = true;
    } else if (file.empty() && !argument.empty() && !IsAnyOption(argument)) {
      file = argument;
    } else {
      std::fprintf(stderr, "regsvr32: unrecognised argument \"%s\"\n", argument.c_str());
      return winstub::kModuleCallBadArguments;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: regsvr32 [/s] [/u] <file>\n");
    return winstub::kModuleCallBadArguments;
  }
  std::string message;
  const winstub::ModuleCallResult result = winstub::CallModuleEntry(
      file, unregister ? "DllUnregisterServer" : "DllRegisterServer", true, &message);
  if (!silent) std::printf("%s\n", message.c_str());
  if (result != winstub::kModuleCallSucceeded && silent)
    std::fprintf(stderr, "regsvr32: %s\n", message.c_str());
  return result;
}
