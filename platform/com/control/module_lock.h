// What keeps a COM server module loaded: its live objects and the locks its class factories
// took for clients. Each module links its own copy, so the counts are the module's.
#ifndef PLATFORM_COM_CONTROL_MODULE_LOCK_H_
#define PLATFORM_COM_CONTROL_MODULE_LOCK_H_

#include "platform/com/hresult.h"

namespace com {

class ModuleLock {
 public:
  static void AddObject();
  static void RemoveObject();
  static void Lock();
  static void Unlock();
  // S_OK when no object lives and no lock is held, else S_FALSE.
  static HRESULT CanUnloadNow();
  static long objects();
  static long locks();
};

// Counts one live object of the module for its lifetime.
class ScopedModuleObject {
 public:
  ScopedModuleObject() { ModuleLock::AddObject(); }
  ~ScopedModuleObject() { ModuleLock::RemoveObject(); }
  ScopedModuleObject(const ScopedModuleObject&) = delete;
  ScopedModuleObject& operator=(const ScopedModuleObject&) = delete;
};

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_MODULE_LOCK_H_
