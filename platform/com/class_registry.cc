/*
 * Makes COM objects from a process-wide table of factories. CoCreateInstance checks the call and
 * the thread's apartment, then ClassRegistry::Create looks up the class and runs its factory. A
 * table entry holds a factory, an injected failure or both, and goes away when neither is left.
 */
#include "platform/com/class_registry.h"

#include <cstring>

#include "platform/com/apartment.h"

HRESULT CoCreateInstance(REFCLSID clsid,
                         IUnknown* outer,
                         DWORD class_context,
                         REFIID iid,
                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (com::ApartmentEntriesOnThisThread() == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  // One in-process bit is enough: CLSCTX_ALL passes, CLSCTX_LOCAL_SERVER alone does not.
  if ((class_context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  return com::ClassRegistry::Get().Create(clsid, iid, object);
}

namespace com {

bool ClassRegistry::Less::operator()(const GUID& a, const GUID& b) const {
  // The map needs a consistent order, not a meaningful one; GUID has no padding, so equal GUIDs
  // compare equal.
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

ClassRegistry& ClassRegistry::Get() {
  // Never deleted, so it can still be used while static objects are destroyed at exit.
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

void ClassRegistry::Register(REFCLSID clsid, ClassFactoryFunction factory) {
  std::lock_guard<std::mutex> hold(lock_);
  // Sets the factory alone, so a failure injected earlier stays armed.
  classes_[clsid].factory = factory;
}

void ClassRegistry::Unregister(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = classes_.find(clsid);
  if (found == classes_.end()) return;
  // An injected failure outlives the class: a test that removes a class and puts it back
  // keeps its fault armed until it clears it.
  found->second.factory = nullptr;
  if (found->second.injected_failure == S_OK) classes_.erase(found);
}

bool ClassRegistry::IsRegistered(REFCLSID clsid) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = classes_.find(clsid);
  // An entry may exist just for its injected failure, so finding one is not enough.
  return found != classes_.end() && found->second.factory != nullptr;
}

void ClassRegistry::InjectFailure(REFCLSID clsid, HRESULT result) {
  std::lock_guard<std::mutex> hold(lock_);
  // Creates the entry if need be, so a failure can be armed before the class is registered.
  classes_[clsid].injected_failure = result;
}

void ClassRegistry::ClearFailure(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = classes_.find(clsid);
  if (found == classes_.end()) return;
  found->second.injected_failure = S_OK;
  if (!found->second.factory) classes_.erase(found);
}

HRESULT ClassRegistry::Create(REFCLSID clsid, REFIID iid, void** object) const {
  *object = nullptr;
  // Copied out under the lock and called after it: lock_ is not recursive, so a factory that
  // creates another class would otherwise block on it.
  ClassFactoryFunction factory = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = classes_.find(clsid);
    if (found == classes_.end()) return REGDB_E_CLASSNOTREG;
    // Comes before the factory check, so an armed failure is answered even for a class that has
    // been removed.
    if (FAILED(found->second.injected_failure)) return found->second.injected_failure;
    factory = found->second.factory;
  }
  // The factory runs unlocked: a class may create others while it is made.
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(iid, object);
}

}  // namespace com
