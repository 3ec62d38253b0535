/*
 * Waits for and ends a process through its pidfd, after checking the rights recorded when the
 * handle was opened. Wait needs SYNCHRONIZE and Terminate needs PROCESS_TERMINATE; a missing right
 * fails with ERROR_ACCESS_DENIED before the pidfd is used.
 */
#include "platform/winstub/process_object.h"

#include <poll.h>
#include <signal.h>
#include "platform/winstub/pidfd.h"

#include <cerrno>

#include "platform/winstub/last_error.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/unix_socket.h"

namespace winstub {

ProcessObject::ProcessObject(ScopedFd pidfd, pid_t pid, DWORD access)
    : pidfd_(std::move(pidfd)), pid_(pid), access_(access) {}

DWORD ProcessObject::Wait(DWORD timeout_ms) {
  if ((access_ & SYNCHRONIZE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return WAIT_FAILED;
  }
  // The pidfd turns readable when the process has ended (also while it is an unreaped child).
  const long long deadline = MonotonicMs() + (timeout_ms == INFINITE ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms != INFINITE) {
      const long long left = deadline - MonotonicMs();
      // A deadline already passed must become 0, because poll takes a negative timeout as waiting
      // without limit.
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd p{pidfd_.get(), POLLIN, 0};
    const int rc = ::poll(&p, 1, wait_ms);
    if (rc > 0)
      return WAIT_OBJECT_0;
    if (rc == 0)
      return WAIT_TIMEOUT;
    // After a signal the loop polls again for the time left: a 1000 ms wait interrupted at 300 ms
    // goes on for about 700.
    if (errno != EINTR) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
}

bool ProcessObject::Terminate() {
  if ((access_ & PROCESS_TERMINATE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (SignalThroughPidfd(pidfd_.get(), SIGKILL) != 0) {
    // An ended process cannot be terminated again, as on Windows.
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace winstub
