// What a thread of this process is doing, as the kernel tells it, for tests that must wait for
// a thread to be stuck where they put it.
#ifndef BASE_TEST_THREAD_STATE_H_
#define BASE_TEST_THREAD_STATE_H_

#include <sys/types.h>

#include <fstream>
#include <string>

namespace base {

// Whether thread `tid` of this process sleeps in a write(2) (system call 1 on x86-64).
inline bool ThreadSleepsInWrite(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  std::ifstream syscall(task + "/syscall");
  std::string number;
  syscall >> number;
  return state == "S" && number == "1";
}

}  // namespace base

#endif  // BASE_TEST_THREAD_STATE_H_
