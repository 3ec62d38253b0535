#ifndef PLATFORM_WINSTUB_PROCESS_OBJECT_H_
#define PLATFORM_WINSTUB_PROCESS_OBJECT_H_

#include <sys/types.h>

#include "platform/winstub/kernel_object.h"
#include "platform/winstub/scoped_fd.h"

namespace winstub {

// An opened process, by pidfd: waiting polls it, ending it signals through it.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(ScopedFd pidfd, pid_t pid, DWORD access);

  DWORD Wait(DWORD timeout_ms) override;
  // False with the last error set when the access was not asked for or the process has ended.
  bool Terminate();

  pid_t pid() const { return pid_; }

 private:
  const ScopedFd pidfd_;
  const pid_t pid_;
  const DWORD access_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PROCESS_OBJECT_H_
