#ifndef PLATFORM_WINSTUB_KERNEL_OBJECT_H_
#define PLATFORM_WINSTUB_KERNEL_OBJECT_H_

#include "platform/winstub/win_types.h"

namespace winstub {

// What a HANDLE of this process stands for: a mutex, a process or a token.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject on the object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD Wait(DWORD timeout_ms) = 0;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_KERNEL_OBJECT_H_
