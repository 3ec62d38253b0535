/*
 * Stops the threads listed in a process's task folder through ptrace, reads their registers into
 * records the caller supplies, and detaches from them later. StopOthers walks the folder and hands
 * one thread at a time to Stop, which fills the next free record. Those threads stay stopped until
 * ReleaseAll, which the destructor also calls, so the record array must outlive the sampler.
 */
#include "platform/crash/thread_sampler.h"

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include "platform/crash/cpu_context.h"
#include "platform/crash/signal_safe_text.h"
#include "platform/crash/system_calls.h"

namespace crash {
namespace {

// Laid over the raw bytes GetDents returns, as the kernel's linux_dirent64 is; name runs on past
// its one declared byte to a terminating zero.
struct DirectoryEntry {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short record_length;
  unsigned char type;
  char name[1];
};

// The thread id a task folder's name stands for, or 0 for "." and "..".
pid_t TidFromName(const char* name) {
  pid_t tid = 0;
  for (; *name; ++name) {
    // The bound is tested before the multiplication: the largest value let through, 100000000,
    // grows to at most 1000000009, which still fits pid_t.
    if (*name < '0' || *name > '9' || tid > 100000000)
      return 0;
    tid = tid * 10 + (*name - '0');
  }
  return tid;
}

}  // namespace

ThreadSampler::ThreadSampler(pid_t pid, ThreadRecord* records, std::size_t capacity)
    : pid_(pid), records_(records), capacity_(capacity) {}

ThreadSampler::~ThreadSampler() { ReleaseAll(); }

std::size_t ThreadSampler::StopOthers(pid_t skip) {
  char path_buffer[64];
  SignalSafeText path(path_buffer, sizeof(path_buffer));
  path.Append("/proc/").AppendDecimal(pid_).Append("/task");
  const int fd = sys::Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return count_;
  alignas(8) char buffer[4096];
  for (;;) {
    const long bytes = sys::GetDents(fd, buffer, sizeof(buffer));
    if (bytes <= 0)
      break;
    for (long at = 0; at < bytes;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
      at += entry->record_length;
      const pid_t tid = TidFromName(entry->name);
      if (tid == 0 || tid == skip || count_ == capacity_)
        continue;
      // A failed Stop leaves count_ alone, so the next thread takes the same record.
      if (Stop(tid, &records_[count_]))
        ++count_;
    }
  }
  sys::Close(fd);
  return count_;
}

bool ThreadSampler::Stop(pid_t tid, ThreadRecord* record) {
  // Seized, not attached: no SIGSTOP is sent, so nothing is left pending behind us.
  if (sys::Ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
    return false;
  int status = 0;
  pid_t waited = -1;
  if (sys::Ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) {
    do {
      waited = sys::Wait4(tid, &status, __WALL);
    } while (waited < 0 && errno == EINTR);
  }
  if (waited != tid || !WIFSTOPPED(status)) {
    sys::Ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return false;
  }
  *record = ThreadRecord{};
  record->tid = tid;
  record->held = true;
  // A stop on the way to a signal (not our interrupt) must hand that signal back.
  if ((status >> 16) != PTRACE_EVENT_STOP)
    record->signal_to_deliver = WSTOPSIG(status);
  user_regs_struct registers;
  user_fpregs_struct floating_point;
  if (sys::Ptrace(PTRACE_GETREGS, tid, nullptr, &registers) != 0 ||
      sys::Ptrace(PTRACE_GETFPREGS, tid, nullptr, &floating_point) != 0) {
    // The thread runs on although its registers could not be read, so a signal it stopped on is
    // passed back here; ReleaseAll will not see this record.
    sys::Ptrace(PTRACE_DETACH, tid, nullptr,
                reinterpret_cast<void*>(static_cast<long>(record->signal_to_deliver)));
    record->held = false;
    return false;
  }
  ContextFromPtrace(registers, floating_point, &record->context);
  record->thread_pointer = registers.fs_base;
  return true;
}

void ThreadSampler::ReleaseAll() {
  for (std::size_t i = 0; i < count_; ++i) {
    ThreadRecord& record = records_[i];
    if (!record.held)
      continue;
    sys::Ptrace(PTRACE_DETACH, record.tid, nullptr,
                reinterpret_cast<void*>(static_cast<long>(record.signal_to_deliver)));
    // Clearing held keeps the destructor from detaching a second time after an explicit
    // ReleaseAll.
    record.held = false;
  }
}

}  // namespace crash
