/*
 * Maps thread ids to names by pointer: each distinct name is stored once in a set and the id map
 * points into it, so threads of equal name share one string and renaming an id redirects its
 * pointer.
 */
#include "base/threading/thread_id_name_manager.h"

namespace base {

ThreadIdNameManager* ThreadIdNameManager::GetInstance() {
  static ThreadIdNameManager* const instance = new ThreadIdNameManager;
  return instance;
}

void ThreadIdNameManager::SetName(PlatformThreadId id, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto interned = names_.insert(name).first;
  ids_[id] = &*interned;
}

const std::string& ThreadIdNameManager::GetName(PlatformThreadId id) {
  static const std::string* const empty = new std::string;
  std::lock_guard<std::mutex> hold(lock_);
  auto found = ids_.find(id);
  return found == ids_.end() ? *empty : *found->second;
}

}  // namespace base
