// The operating-system thread under the kit's threads: creation with a stack size, join,
// names and ids.
#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/time/time.h"

namespace base {

// The kernel's thread id (what /proc and debuggers show), not the pthread handle.
using PlatformThreadId = pid_t;
inline constexpr PlatformThreadId kInvalidThreadId = 0;

struct PlatformThreadHandle {
  pthread_t handle{};
  bool valid = false;
};

class PlatformThread {
 public:
  class Delegate {
   public:
    virtual void ThreadMain() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  PlatformThread() = delete;

  static PlatformThreadId CurrentId();
  static void Sleep(TimeDelta duration);
  static void YieldCurrentThread();

  // Names the calling thread. The kit keeps the full name (GetName answers it); the kernel gets
  // its first 15 characters, all that it stores. The main thread keeps its kernel name, which
  // is the process's own name in ps and for tools that find processes by name.
  static void SetName(const std::string& name);
  // The full name given to the calling thread, empty when it has none.
  static const std::string& GetName();

  // A stack size of 0 takes the system's default. The delegate must outlive the thread.
  static bool Create(size_t stack_size, Delegate* delegate, PlatformThreadHandle* handle);
  static void Join(PlatformThreadHandle* handle);
};

}  // namespace base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
