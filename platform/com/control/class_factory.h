// The class object a module hands out from DllGetClassObject: it makes new objects of one
// class and locks the module for clients that ask it to. It counts as a live object of the
// module while a client holds it.
#ifndef PLATFORM_COM_CONTROL_CLASS_FACTORY_H_
#define PLATFORM_COM_CONTROL_CLASS_FACTORY_H_

#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/control/module_lock.h"
#include "platform/com/ole_control.h"

namespace com {

class ClassFactory : public ComObject<IClassFactory> {
 public:
  // `create` makes a new object and answers `iid` of it (ClassFactoryFunction's contract).
  explicit ClassFactory(ClassFactoryFunction create);

  // IClassFactory: aggregation is refused with CLASS_E_NOAGGREGATION.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  ~ClassFactory() override = default;
  void* CastTo(REFIID iid) override;

  const ClassFactoryFunction create_;
  ScopedModuleObject module_object_;
};

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_CLASS_FACTORY_H_
