/*
 * Posts a message to a window of this process by putting it on the queue of the window's thread,
 * without waiting for the procedure to run. A refused post returns FALSE and leaves the reason in
 * the last error.
 */
#include <unistd.h>

#include "platform/winstub/last_error.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_table.h"

BOOL PostMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto window = winstub::WindowTable::Get().FindLocal(handle);
  if (!window) {
    // A window that belongs to another process is told apart from a handle that names no window.
    SetLastError(winstub::WindowTable::Get().FindRemote(handle) ? ERROR_NOT_SUPPORTED
                                                                 : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Its pointer would be read after the sender's data is gone.
  if (message == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (!window->posted->Post({handle, message, wparam, lparam})) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return TRUE;
}
