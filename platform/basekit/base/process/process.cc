/*
 * Waits for, signals and looks up processes by pid, with a pidfd as the firmer reference where one
 * can be opened. Open and FromChild try to get a pidfd, and the later methods fall back to the
 * plain pid when it is -1. Waiting first tries to reap, since only a parent can collect an exit
 * status, and then blocks on the pidfd or polls. The object owns its pidfd alone: moves hand it
 * over and Close releases it.
 */
#include "base/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

namespace {

int OpenPidfd(ProcessId pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  // Open reads errno after a failure; a leftover ESRCH would make it report a live process as
  // missing.
  errno = ENOSYS;
  return -1;
#endif
}

// A normal exit with 7 gives 7, and a death by signal 9 gives 137.
int ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps `pid` if it is our child and has ended. 1: ended (code set), 0: still running,
// -1: not our child.
int TryReap(ProcessId pid, int* exit_code) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, WNOHANG);
  } while (result == -1 && errno == EINTR);
  if (result == pid) {
    *exit_code = ExitCodeFromStatus(status);
    return 1;
  }
  return result == 0 ? 0 : -1;
}

// The monotonic clock keeps deadlines unaffected by changes to the system time.
int64_t NowMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ProcessId GetCurrentProcId() { return ::getpid(); }
ProcessHandle GetCurrentProcessHandle() { return ::getpid(); }

Process::Process() = default;

Process::Process(ProcessHandle handle) : pid_(handle) {}

Process::Process(ProcessId pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

// The source is left invalid with pidfd -1, so its destructor does not close the descriptor that
// moved here.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, kNullProcessId)), pidfd_(std::exchange(other.pidfd_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
  // Moving onto itself would otherwise close the pidfd and lose the pid.
  if (this != &other) {
    Close();
    pid_ = std::exchange(other.pid_, kNullProcessId);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

Process::~Process() { Close(); }

Process Process::Current() { return Process(::getpid()); }

Process Process::Open(ProcessId pid) {
  // To kill, zero and negative ids mean process groups, so they must not reach the probe below.
  if (pid <= 0) return Process();
  int pidfd = OpenPidfd(pid);
  if (pidfd < 0 && errno == ESRCH) return Process();
  // Signal 0 only tests for existence. Any error but ESRCH, such as missing permission, still
  // means that the process is there.
  if (pidfd < 0 && ::kill(pid, 0) != 0 && errno == ESRCH) return Process();
  return Process(pid, pidfd);
}

Process Process::FromChild(ProcessId pid) { return Process(pid, OpenPidfd(pid)); }

void Process::Close() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = kNullProcessId;
}

bool Process::Terminate(int /*exit_code*/, bool wait) const {
  // The caller's own process is refused, and so is an empty object, whose pid 0 would make kill
  // signal the whole process group.
  if (!IsValid() || pid_ == ::getpid()) return false;
  bool sent;
#ifdef SYS_pidfd_send_signal
  if (pidfd_ >= 0) {
    sent = ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
  } else {
    sent = ::kill(pid_, SIGKILL) == 0;
  }
#else
  sent = ::kill(pid_, SIGKILL) == 0;
#endif
  if (!sent) return false;
  if (wait) {
    int ignored;
    return WaitForExit(&ignored);
  }
  return true;
}

bool Process::WaitForExit(int* exit_code) const {
  return WaitForExitWithTimeout(std::chrono::milliseconds(-1), exit_code);
}

bool Process::WaitForExitWithTimeout(std::chrono::milliseconds timeout, int* exit_code) const {
  if (!IsValid()) return false;
  // Stays -1 for a process that is not our child.
  int code = -1;
  // A negative timeout means no deadline, marked by -1.
  const int64_t deadline = timeout.count() < 0 ? -1 : NowMs() + timeout.count();
  while (true) {
    int reaped = TryReap(pid_, &code);
    if (reaped == 1) break;
    if (reaped == -1) {
      // Not our child: ended once the pid is gone (or, with a pidfd, once it reads ready).
      if (pidfd_ < 0 && ::kill(pid_, 0) != 0 && errno == ESRCH) break;
    }
    int64_t remaining = deadline < 0 ? 50 : deadline - NowMs();
    // This check follows the reaping attempt, so a child that has already ended is reported even
    // with a zero timeout.
    if (deadline >= 0 && remaining <= 0) return false;
    if (pidfd_ >= 0) {
      struct pollfd entry = {pidfd_, POLLIN, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(deadline < 0 ? -1 : remaining));
      if (ready > 0 && reaped == -1) break;  // A foreign process has ended.
      // For a child, loop to reap it.
    } else {
      // Without a pidfd there is nothing to block on; check again in a few milliseconds.
      struct timespec pause = {0, 5 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (exit_code) *exit_code = code;
  return true;
}

}  // namespace base
