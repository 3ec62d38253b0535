/*
 * Keeps callbacks on a stack in the manager that a process-wide atomic pointer designates, and
 * runs them from the top until the stack is empty. Registration and processing are static and find
 * the manager through that pointer, so a manager must exist before either is called.
 */
#include "base/at_exit.h"

#include <atomic>

#include "base/bind.h"
#include "base/logging.h"

namespace base {

namespace {

std::atomic<AtExitManager*> g_top_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager.load()) {
  DCHECK(!next_manager_) << "only one AtExitManager at a time";
  g_top_manager.store(this);
}

AtExitManager::~AtExitManager() {
  DCHECK(g_top_manager.load() == this) << "AtExitManagers are destroyed in reverse order";
  // Must precede the reset of the pointer, through which both this call and callbacks that
  // register more find the manager.
  ProcessCallbacksNow();
  g_top_manager.store(next_manager_);
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  DCHECK(func);
  RegisterTask(Bind(func, param));
}

void AtExitManager::RegisterTask(const Closure& task) {
  AtExitManager* manager = g_top_manager.load();
  if (!manager) {
    NOTREACHED() << "Tried to RegisterCallback without an AtExitManager";
    return;
  }
  std::lock_guard<std::mutex> hold(manager->lock_);
  manager->stack_.push(task);
}

void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* manager = g_top_manager.load();
  if (!manager) {
    NOTREACHED() << "Tried to ProcessCallbacksNow without an AtExitManager";
    return;
  }
  // Callbacks may register more callbacks (a lazy instance made during teardown), which then
  // run in the same pass; none runs under the lock.
  for (;;) {
    Closure task;
    {
      std::lock_guard<std::mutex> hold(manager->lock_);
      if (manager->stack_.empty()) return;
      // Taken off before it runs, because a callback that registers another locks the same
      // non-recursive mutex.
      task = manager->stack_.top();
      manager->stack_.pop();
    }
    task.Run();
  }
}

}  // namespace base
