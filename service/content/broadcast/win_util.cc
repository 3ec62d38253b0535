/*
 * Switches a privilege of the own process on or off, and keeps a pointer-sized value with a window
 * that is read back only when the window belongs to this process.
 */
#include "service/content/broadcast/win_util.h"

bool EnablePrivilege(LPCWSTR privilege_name, bool enable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_READ | TOKEN_ADJUST_PRIVILEGES,
                        &token)) {
    return false;
  }
  LUID luid{};
  if (!LookupPrivilegeValue(nullptr, privilege_name, &luid)) {
    CloseHandle(token);
    return false;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = luid;
  // Zero attributes disable the privilege but leave it in the token, so it can be enabled again.
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  // The call succeeds even when the privilege is not held; only the last error tells.
  const BOOL adjusted =
      AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
  // The last error has to be read before CloseHandle, which may overwrite it.
  const bool enabled = adjusted && GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  CloseHandle(token);
  return enabled;
}

LONG_PTR GetWindowUserData(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id != GetCurrentProcessId()) return 0;
  return GetWindowLongPtr(window, GWLP_USERDATA);
}

void SetWindowUserData(HWND window, void* user_data) {
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(user_data));
}
