#ifndef PLATFORM_WINSTUB_ERRNO_ERROR_H_
#define PLATFORM_WINSTUB_ERRNO_ERROR_H_

#include "platform/winstub/win_types.h"

namespace winstub {

// The system error code that callers of a file or module call expect for an errno value.
DWORD ErrorFromErrno(int error);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_ERRNO_ERROR_H_
