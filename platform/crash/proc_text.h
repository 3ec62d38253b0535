// A whole text file of /proc/<pid>/ read without the heap: into fresh anonymous memory of the
// dump writer's own, which ends with it. Longer files are cut at `kMaxProcTextSize`.
#ifndef PLATFORM_CRASH_PROC_TEXT_H_
#define PLATFORM_CRASH_PROC_TEXT_H_

#include <sys/types.h>

#include <cstddef>

namespace crash {

inline constexpr std::size_t kMaxProcTextSize = 64u << 20;

struct ProcText {
  const char* data = nullptr;
  std::size_t size = 0;
};

// `name` is the file under the process's folder ("maps", "status"); false when it cannot be
// opened or read.
bool ReadProcText(pid_t pid, const char* name, ProcText* text);

}  // namespace crash

#endif  // PLATFORM_CRASH_PROC_TEXT_H_
