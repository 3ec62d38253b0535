#ifndef PLATFORM_WINSTUB_SYNC_API_H_
#define PLATFORM_WINSTUB_SYNC_API_H_

// Handles, waits and named mutexes.
//
// A named mutex is a lock file in the per-user runtime folder ("Local\" names and plain names
// are one namespace, the user's), held with flock while owned, so a process killed while it
// holds the mutex frees it at once. Within a process the mutex is recursive for its owning
// thread and exclusive between threads, as on Windows. ERROR_ALREADY_EXISTS tells that some
// handle to the mutex, in any process, was already open.

#include "platform/winstub/win_types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
BOOL CloseHandle(HANDLE handle);

inline constexpr auto& CreateMutex = CreateMutexW;

#endif  // PLATFORM_WINSTUB_SYNC_API_H_
