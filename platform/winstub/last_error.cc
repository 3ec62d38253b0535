/*
 * Keeps a separate error code for each thread, initially ERROR_SUCCESS.
 */
#include "platform/winstub/last_error.h"

namespace {
thread_local DWORD g_last_error = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() {
  return g_last_error;
}

void SetLastError(DWORD error) {
  g_last_error = error;
}
