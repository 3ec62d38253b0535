#ifndef PLATFORM_WINSTUB_MODULE_API_H_
#define PLATFORM_WINSTUB_MODULE_API_H_

// Loading modules (shared libraries) and finding their exports. A module is only ever loaded
// by an absolute path, never found through a search path: a bare file name is taken from the
// folder that SetDllDirectoryW named, and refused while none is named.

#include "platform/winstub/win_types.h"

using FARPROC = void (*)();

// The folder for bare module names; null or empty forgets it. FALSE for a folder that is not
// an absolute path.
BOOL SetDllDirectoryW(LPCWSTR path_name);
// `file` missing: ERROR_MOD_NOT_FOUND; there but not loadable (not a module of this machine,
// a missing dependency): ERROR_BAD_EXE_FORMAT. `reserved` must be null; the flags are
// accepted and change nothing here.
HMODULE LoadLibraryExW(LPCWSTR file, HANDLE reserved, DWORD flags);
// Null with ERROR_PROC_NOT_FOUND when the module has no such export.
FARPROC GetProcAddress(HMODULE module, const char* proc_name);
BOOL FreeLibrary(HMODULE module);

inline constexpr auto& SetDllDirectory = SetDllDirectoryW;
inline constexpr auto& LoadLibraryEx = LoadLibraryExW;

#endif  // PLATFORM_WINSTUB_MODULE_API_H_
