/*
 * Makes new objects of one class through a stored creation function and turns LockServer requests
 * into changes of the module's lock count.
 */
#include "platform/com/control/class_factory.h"

namespace com {

ClassFactory::ClassFactory(ClassFactoryFunction create) : create_(create) {}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Refused only after the out parameter is null, so the caller is not left with an old pointer.
  if (outer) return CLASS_E_NOAGGREGATION;
  return create_(iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    ModuleLock::Lock();
  else
    ModuleLock::Unlock();
  return S_OK;
}

void* ClassFactory::CastTo(REFIID iid) {
  return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
}

}  // namespace com
