#include "platform/com/control/module_lock.h"

#include <atomic>

namespace com {

namespace {

// Objects are apartment-threaded, but a container may release a factory lock from any thread.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

void ModuleLock::AddObject() { g_objects.fetch_add(1); }
void ModuleLock::RemoveObject() { g_objects.fetch_sub(1); }
void ModuleLock::Lock() { g_locks.fetch_add(1); }

void ModuleLock::Unlock() {
  // A client that unlocks more often than it locked cannot take the count below zero.
  long locks = g_locks.load();
  while (locks > 0 && !g_locks.compare_exchange_weak(locks, locks - 1)) {
  }
}

HRESULT ModuleLock::CanUnloadNow() {
  return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

long ModuleLock::objects() { return g_objects.load(); }
long ModuleLock::locks() { return g_locks.load(); }

}  // namespace com
