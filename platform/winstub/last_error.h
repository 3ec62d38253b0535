#ifndef PLATFORM_WINSTUB_LAST_ERROR_H_
#define PLATFORM_WINSTUB_LAST_ERROR_H_

#include "platform/winstub/win_errors.h"
#include "platform/winstub/win_types.h"

// The calling thread's last error, as every failing call of these stand-ins leaves it.
DWORD GetLastError();
void SetLastError(DWORD error);

#endif  // PLATFORM_WINSTUB_LAST_ERROR_H_
