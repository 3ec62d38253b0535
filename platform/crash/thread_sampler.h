// Holds the other threads of a crashed process still while its dump is written: each one is
// stopped through ptrace from the dump writer (a separate process, as ptrace requires), its
// registers are read, and it is let go again, with any signal it was about to take.
#ifndef PLATFORM_CRASH_THREAD_SAMPLER_H_
#define PLATFORM_CRASH_THREAD_SAMPLER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/crash/minidump_format.h"

namespace crash {

struct ThreadRecord {
  pid_t tid = 0;
  minidump::ContextAmd64 context = {};
  std::uint64_t thread_pointer = 0;
  bool held = false;          // stopped by the sampler, to be let go
  int signal_to_deliver = 0;  // the signal it stopped on, passed back when let go
};

class ThreadSampler {
 public:
  ThreadSampler(pid_t pid, ThreadRecord* records, std::size_t capacity);
  ~ThreadSampler();  // lets every held thread go
  ThreadSampler(const ThreadSampler&) = delete;
  ThreadSampler& operator=(const ThreadSampler&) = delete;

  // Stops every thread of the process but `skip` and records its registers. A thread that
  // cannot be stopped (it ended, or another tracer holds it) is left out. Returns how many
  // records were filled.
  std::size_t StopOthers(pid_t skip);
  void ReleaseAll();

 private:
  bool Stop(pid_t tid, ThreadRecord* record);

  pid_t pid_;
  ThreadRecord* records_;
  std::size_t capacity_;
  std::size_t count_ = 0;
};

}  // namespace crash

#endif  // PLATFORM_CRASH_THREAD_SAMPLER_H_
