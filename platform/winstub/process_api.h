#ifndef PLATFORM_WINSTUB_PROCESS_API_H_
#define PLATFORM_WINSTUB_PROCESS_API_H_

// Processes by id: open, end and wait for one. A process handle holds a pidfd, so it keeps
// naming the same process even when the id is reused after it ends. Only processes of this
// user can be opened.

#include "platform/winstub/win_types.h"

inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
// Ends the process at once (SIGKILL). The exit code cannot be chosen for another process here;
// it is accepted and not passed on.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// The pseudo handle of this process (only OpenProcessToken takes it).
HANDLE GetCurrentProcess();

// Whether a 32-bit program runs under the emulation of a 64-bit system: never here, every
// program is native 64-bit. FALSE only for a null handle or result.
BOOL IsWow64Process(HANDLE process, BOOL* wow64_process);

#endif  // PLATFORM_WINSTUB_PROCESS_API_H_
