// Small Windows routines of the service frame.
#ifndef SERVICE_CONTENT_BROADCAST_WIN_UTIL_H_
#define SERVICE_CONTENT_BROADCAST_WIN_UTIL_H_

#include "platform/winstub/win32.h"

// Enables (or disables) one privilege of the process token; false when the token cannot be
// opened, the privilege is unknown, or it is not held.
bool EnablePrivilege(LPCWSTR privilege_name, bool enable);

// The window's GWL_USERDATA; 0 for a window of another process, whose data is not ours to read.
LONG_PTR GetWindowUserData(HWND window);
void SetWindowUserData(HWND window, void* user_data);

#endif  // SERVICE_CONTENT_BROADCAST_WIN_UTIL_H_
