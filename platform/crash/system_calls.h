// The kernel calls made in a crashed process, issued directly. A fault can come at any moment
// (inside malloc, inside a sanitizer's bookkeeping, with any lock held), so the handler and
// its dump writer go past every library wrapper that might allocate, lock or be intercepted:
// these are plain system calls, safe in a signal handler and in a child made without fork's
// library hooks. Each returns what the kernel returned, or -1 with errno set.
#ifndef PLATFORM_CRASH_SYSTEM_CALLS_H_
#define PLATFORM_CRASH_SYSTEM_CALLS_H_

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace crash {
namespace sys {

// syscall() reads each argument as a long: a narrower one must be widened here, as an int
// passed past the sixth argument fills only half of its stack slot (and the kernel then sees
// the other half too, as in a flags word that is not zero).

inline int Open(const char* path, int flags, mode_t mode = 0) {
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

inline int Close(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }

inline ssize_t Read(int fd, void* buffer, std::size_t size) {
  return ::syscall(SYS_read, fd, buffer, size);
}

inline ssize_t Write(int fd, const void* data, std::size_t size) {
  return ::syscall(SYS_write, fd, data, size);
}

inline ssize_t PWrite(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::syscall(SYS_pwrite64, fd, data, size, offset);
}

inline int Unlink(const char* path) {
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

inline long GetDents(int fd, void* buffer, std::size_t size) {
  return ::syscall(SYS_getdents64, fd, buffer, size);
}

inline long Ptrace(int request, pid_t pid, void* address, void* data) {
  return ::syscall(SYS_ptrace, static_cast<long>(request), static_cast<long>(pid), address, data);
}

inline pid_t Wait4(pid_t pid, int* status, int options) {
  return static_cast<pid_t>(::syscall(SYS_wait4, pid, status, options, nullptr));
}

inline ssize_t ReadProcessMemory(pid_t pid, void* local, std::uint64_t remote,
                                 std::size_t size) {
  iovec to{local, size};
  iovec from{reinterpret_cast<void*>(remote), size};
  return ::syscall(SYS_process_vm_readv, static_cast<long>(pid), &to, 1UL, &from, 1UL, 0UL);
}

inline void* Map(std::size_t size) {
  return reinterpret_cast<void*>(::syscall(
      SYS_mmap, nullptr, size, static_cast<unsigned long>(PROT_READ | PROT_WRITE),
      static_cast<unsigned long>(MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE), -1L, 0UL));
}

inline pid_t GetPid() { return static_cast<pid_t>(::syscall(SYS_getpid)); }
inline pid_t GetTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

inline int Kill(pid_t pid, int signal_number) {
  return static_cast<int>(::syscall(SYS_kill, pid, signal_number));
}

inline int TgKill(pid_t pid, pid_t tid, int signal_number) {
  return static_cast<int>(::syscall(SYS_tgkill, pid, tid, signal_number));
}

// Queues `info` as it is to the thread: the same signal with the same details (sender, code,
// address), so whoever takes it next sees what the first receiver saw.
inline int QueueSignal(pid_t pid, pid_t tid, int signal_number, siginfo_t* info) {
  return static_cast<int>(::syscall(SYS_rt_tgsigqueueinfo, pid, tid, signal_number, info));
}

// A copy of the calling thread as a new process (no shared memory, no exit signal, never
// followed by a tracer of the caller): 0 in the copy, its pid in the caller.
inline pid_t CloneProcess() {
  return static_cast<pid_t>(::syscall(SYS_clone, static_cast<unsigned long>(CLONE_UNTRACED),
                                      nullptr, nullptr, nullptr, 0UL));
}

[[noreturn]] inline void ExitProcess(int code) {
  for (;;)
    ::syscall(SYS_exit_group, code);
}

inline int Prctl(int option, unsigned long argument) {
  return static_cast<int>(::syscall(SYS_prctl, option, argument, 0UL, 0UL, 0UL));
}

inline ssize_t GetRandom(void* buffer, std::size_t size) {
  return ::syscall(SYS_getrandom, buffer, size, 0U);
}

inline int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

inline int Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  return static_cast<int>(::syscall(SYS_ppoll, fds, count, &timeout, nullptr, 0UL));
}

inline void SleepMilliseconds(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  ::syscall(SYS_nanosleep, &pause, nullptr);
}

// Seconds since 1970 by the wall clock.
inline std::uint32_t WallClockSeconds() {
  timespec now{};
  ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
  return static_cast<std::uint32_t>(now.tv_sec);
}

inline int Pipe(int fds[2]) { return static_cast<int>(::syscall(SYS_pipe2, fds, O_CLOEXEC)); }

inline std::uint64_t ThreadPointer() {
  std::uint64_t base = 0;
  ::syscall(SYS_arch_prctl, 0x1003 /* ARCH_GET_FS */, &base);
  return base;
}

// The kernel's own sigaction record (the library's differs in size and layout).
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  std::uint64_t mask;
};

// Back to the default action without the library: for the dump writer, which must die of
// a fault of its own rather than run the handler it copied from the crashed process.
inline void ResetToDefault(int signal_number) {
  KernelSigaction action{};  // handler null: SIG_DFL
  ::syscall(SYS_rt_sigaction, signal_number, &action, nullptr, sizeof(action.mask));
}

// Writes all of `data` (retrying short writes and interruptions); false on any failure.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sys
}  // namespace crash

#endif  // PLATFORM_CRASH_SYSTEM_CALLS_H_
