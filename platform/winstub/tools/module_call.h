// What both registration programs do: load a module by its path and call one export of it
// without arguments.
#ifndef PLATFORM_WINSTUB_TOOLS_MODULE_CALL_H_
#define PLATFORM_WINSTUB_TOOLS_MODULE_CALL_H_

#include <string>

namespace winstub {

// The programs' exit codes, those of the system's regsvr32.
enum ModuleCallResult {
  kModuleCallSucceeded = 0,
  kModuleCallBadArguments = 1,
  kModuleCallLoadFailed = 3,
  kModuleCallEntryMissing = 4,
  kModuleCallEntryFailed = 5,
};

// An export that answers an HRESULT (negative: failed).
using HresultEntry = long (*)();
// An export whose answer, if any, is not read.
using PlainEntry = void (*)();

// Loads `file` (relative to the current folder unless absolute), calls `entry` and unloads
// it. With `answers_hresult`, a negative answer counts as kModuleCallEntryFailed.
// `*message` says what happened, with the system error on failure.
ModuleCallResult CallModuleEntry(const std::string& file, const char* entry,
                                 bool answers_hresult, std::string* message);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_TOOLS_MODULE_CALL_H_
