#ifndef PLATFORM_WINSTUB_SYNC_API_H_
#define PLATFORM_WINSTUB_SYNC_API_H_

// Handles, waits, events and named mutexes.
//
// Events are unnamed and belong to this process; WaitForMultipleObjects waits on events only.
// Event waits time out by the wait clock (wait_clock.h), which tests may replace.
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
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
BOOL CloseHandle(HANDLE handle);

// A name is not supported (null, ERROR_INVALID_PARAMETER): no caller shares an event.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes,
                    BOOL manual_reset,
                    BOOL initial_state,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 + the index of the lowest signalled event (with `wait_all`, WAIT_OBJECT_0
// once all are), WAIT_TIMEOUT, or WAIT_FAILED with the last error set: ERROR_INVALID_PARAMETER
// for a count of 0 or above MAXIMUM_WAIT_OBJECTS or no array, ERROR_INVALID_HANDLE for a handle
// that is not an open event.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);

inline constexpr auto& CreateMutex = CreateMutexW;
inline constexpr auto& CreateEvent = CreateEventW;

#endif  // PLATFORM_WINSTUB_SYNC_API_H_
