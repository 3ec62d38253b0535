#ifndef PLATFORM_WINSTUB_PIDFD_H_
#define PLATFORM_WINSTUB_PIDFD_H_

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace winstub {

// Debian 12's <sys/pidfd.h> declares these without C linkage, so C++ cannot link against
// them; the system calls are used directly.
inline int OpenPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

inline int SignalThroughPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PIDFD_H_
