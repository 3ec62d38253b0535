// The full names of the process's threads by kernel id. The kernel cuts names at 15
// characters, and names such as "TerminateProcessThread" must still be told apart.
#ifndef BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
#define BASE_THREADING_THREAD_ID_NAME_MANAGER_H_

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/threading/platform_thread.h"

namespace base {

class ThreadIdNameManager {
 public:
  // Process-wide, created on first use and never destroyed: threads may look up names while
  // the process ends.
  static ThreadIdNameManager* GetInstance();

  void SetName(PlatformThreadId id, const std::string& name);
  // Empty for a thread that was never named. The reference stays valid for the process's life
  // (names are kept, never freed).
  const std::string& GetName(PlatformThreadId id);

 private:
  ThreadIdNameManager() = default;

  std::mutex lock_;
  // Interned names; set nodes never move, so references into it stay valid.
  std::set<std::string> names_;                         // Guarded by lock_.
  std::map<PlatformThreadId, const std::string*> ids_;  // Guarded by lock_.
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
