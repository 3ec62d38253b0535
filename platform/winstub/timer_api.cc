/*
 * Window timers for the calling thread. Both calls first check that the window exists and belongs
 * to this thread, then hand over to that thread's message queue. Failures answer 0 or FALSE with
 * the last error set.
 */
#include <unistd.h>

#include <algorithm>

#include "platform/winstub/last_error.h"
#include "platform/winstub/thread_message_queue.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_table.h"

namespace {

// True when `handle` is a window of the calling thread; sets the last error otherwise.
bool IsOwnWindow(HWND handle) {
  const auto window = winstub::WindowTable::Get().FindLocal(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Current() is the caller's own queue, so another thread's window must be stopped here.
  if (window->thread_id != ::gettid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC timer_proc) {
  if (timer_proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsOwnWindow(window))
    return 0;
  const UINT period = std::clamp(elapse_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  if (!winstub::ThreadMessageQueue::Current().SetTimer(window, id, period)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // 0 means failure to the caller, so a timer set under id 0 answers 1.
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!IsOwnWindow(window))
    return FALSE;
  if (!winstub::ThreadMessageQueue::Current().KillTimer(window, id)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
