#ifndef PLATFORM_WINSTUB_TOKEN_API_H_
#define PLATFORM_WINSTUB_TOKEN_API_H_

// Token privileges. Linux has no per-token privileges to switch; the service only needs the
// calls to answer, so known privileges are looked up and adjusting them succeeds.

#include "platform/winstub/win_types.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_READ = 0x00020008;

BOOL OpenProcessToken(HANDLE process, DWORD desired_access, PHANDLE token);
// Knows the privileges by their Windows names; others fail with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueW(LPCWSTR system_name, LPCWSTR name, PLUID luid);
// Succeeds with last error ERROR_SUCCESS for a token handle.
BOOL AdjustTokenPrivileges(HANDLE token,
                           BOOL disable_all,
                           PTOKEN_PRIVILEGES new_state,
                           DWORD buffer_length,
                           PTOKEN_PRIVILEGES previous_state,
                           PDWORD return_length);

inline constexpr auto& LookupPrivilegeValue = LookupPrivilegeValueW;

#endif  // PLATFORM_WINSTUB_TOKEN_API_H_
