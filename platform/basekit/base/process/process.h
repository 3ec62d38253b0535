// A process this one started or looked up. The object holds a pidfd where the kernel has
// them, so waiting and terminating reach exactly that process even after its pid is reused.
#ifndef BASE_PROCESS_PROCESS_H_
#define BASE_PROCESS_PROCESS_H_

#include <chrono>

#include "base/process/process_handle.h"

namespace base {

class Process {
 public:
  Process();
  // Takes `handle` without a pidfd: for processes known only by pid.
  explicit Process(ProcessHandle handle);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Closes the pidfd; the process itself runs on.
  ~Process();

  static Process Current();
  // An invalid Process when no process has that id.
  static Process Open(ProcessId pid);
  // The wrapper for a child that was just started: its pid cannot be reused before it is
  // reaped, so the pidfd opened here names exactly that child.
  static Process FromChild(ProcessId pid);

  bool IsValid() const { return pid_ != kNullProcessId; }
  ProcessHandle Handle() const { return pid_; }
  ProcessId Pid() const { return pid_; }

  // Ends the process at once (SIGKILL: like the system's process termination, it cannot be
  // caught). A waiter then sees 128 + 9, since no exit code can be forced from outside;
  // `exit_code` is accepted for callers that name one. With `wait`, returns after the
  // process has ended. False when the process could not be signalled.
  bool Terminate(int exit_code, bool wait) const;

  // Exit code: the status for a normal exit, 128 + the signal number for a killed process,
  // -1 for a process that is not our child (whose status only its parent may read).
  bool WaitForExit(int* exit_code) const;
  // False when the process still runs after `timeout`.
  bool WaitForExitWithTimeout(std::chrono::milliseconds timeout, int* exit_code) const;

  void Close();

 private:
  Process(ProcessId pid, int pidfd);

  ProcessId pid_ = kNullProcessId;
  int pidfd_ = -1;
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_H_
