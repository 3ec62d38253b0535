// Process identifiers. On this platform a process handle is its pid.
#ifndef BASE_PROCESS_PROCESS_HANDLE_H_
#define BASE_PROCESS_PROCESS_HANDLE_H_

#include <sys/types.h>

namespace base {

using ProcessId = pid_t;
using ProcessHandle = pid_t;
constexpr ProcessHandle kNullProcessHandle = 0;
constexpr ProcessId kNullProcessId = 0;

ProcessId GetCurrentProcId();
ProcessHandle GetCurrentProcessHandle();

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_HANDLE_H_
