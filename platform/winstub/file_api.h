#ifndef PLATFORM_WINSTUB_FILE_API_H_
#define PLATFORM_WINSTUB_FILE_API_H_

// Copying, deleting and moving files by path. A failing call answers FALSE and leaves the
// system error code as the last error.

#include "platform/winstub/win_types.h"

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;

// The copy is written beside the target and renamed over it, so a program that has the old
// file mapped keeps its old pages and never sees a half-written file. The copy takes the
// source's permission bits. A directory is neither copied nor replaced.
BOOL CopyFileW(LPCWSTR existing_file, LPCWSTR new_file, BOOL fail_if_exists);
// Files only: a directory answers ERROR_ACCESS_DENIED, as on Windows.
BOOL DeleteFileW(LPCWSTR file);
// Moves a file (or a directory) within one file system. With MOVEFILE_DELAY_UNTIL_REBOOT
// nothing moves now: the pair is appended to "PendingFileRenameOperations" under
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\Session Manager" in the system's form
// ("\??\" before each path; an empty target for a deletion, "!" before a target that may be
// replaced). Nothing on this platform carries those operations out at a restart.
BOOL MoveFileExW(LPCWSTR existing_file, LPCWSTR new_file, DWORD flags);

inline constexpr auto& CopyFile = CopyFileW;
inline constexpr auto& DeleteFile = DeleteFileW;
inline constexpr auto& MoveFileEx = MoveFileExW;

#endif  // PLATFORM_WINSTUB_FILE_API_H_
