// Runs registered callbacks, last registered first, when the manager is destroyed: the
// program's (or a plug-in module's) way to tear down process-wide objects at a point it
// chooses, rather than in the static destructors' unknown order. One manager exists at a time.
#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <mutex>
#include <stack>

#include "base/callback.h"

namespace base {

class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  // Runs the callbacks.
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Any thread. Without a manager the callback is never run (a failed check says so).
  static void RegisterCallback(AtExitCallbackType func, void* param);
  static void RegisterTask(const Closure& task);

  // Runs, and forgets, the callbacks registered so far.
  static void ProcessCallbacksNow();

 private:
  std::mutex lock_;
  std::stack<Closure> stack_;  // Guarded by lock_.
  AtExitManager* next_manager_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
