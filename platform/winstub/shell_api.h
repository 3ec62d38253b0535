#ifndef PLATFORM_WINSTUB_SHELL_API_H_
#define PLATFORM_WINSTUB_SHELL_API_H_

// Starting a program through the shell. Here no shell is involved: the program is started
// directly, hidden (nothing here has windows), detached in a session of its own, with none of
// the caller's descriptors but 0-2, and never waited for. No elevation exists: "runas" starts
// the program as this user, and the stand-in says so in its warning log.

#include "platform/winstub/win_types.h"

inline constexpr int SW_HIDE = 0;
inline constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
// Hands back a handle to the started process in hProcess (wait for it, then close it).
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;        // null, "open" or "runas"
  LPCWSTR lpFile;        // a bare name: the program of that name in this program's folder
  LPCWSTR lpParameters;  // split into arguments by the Windows rules
  LPCWSTR lpDirectory;   // null: the caller's current folder
  int nShow;
  HINSTANCE hInstApp;    // above 32 after a start, else the shell's error code
  HANDLE hProcess;       // with SEE_MASK_NOCLOSEPROCESS: the started process, else null
};

inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

// A bare file name loses a trailing ".exe": "regsvr32.exe" is the program "regsvr32" beside
// the calling program. A name with a folder part must be absolute. FALSE when the program
// could not be started (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NO_ASSOCIATION for
// a verb other than open and runas, ERROR_INVALID_PARAMETER).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

inline constexpr auto& ShellExecuteEx = ShellExecuteExW;
using SHELLEXECUTEINFO = SHELLEXECUTEINFOW;

#endif  // PLATFORM_WINSTUB_SHELL_API_H_
