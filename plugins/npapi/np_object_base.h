// A native scriptable object: the NPObject part the browser sees (class and reference count)
// follows the object's own table of virtual operations, and the entries of its NPClass
// forward to them. The browser creates the object through the class's allocate entry and
// deletes it through deallocate after the last release.
#ifndef PLUGINS_NPAPI_NP_OBJECT_BASE_H_
#define PLUGINS_NPAPI_NP_OBJECT_BASE_H_

#include <cstdint>

#include "platform/npapi/np_runtime.h"

namespace npapi {

class NPObjectBase : public NPObject {
 public:
  // The native object of an NPObject of one of our classes.
  static NPObjectBase* FromNPObject(NPObject* object) { return static_cast<NPObjectBase*>(object); }

  virtual ~NPObjectBase();
  NPObjectBase(const NPObjectBase&) = delete;
  NPObjectBase& operator=(const NPObjectBase&) = delete;

  virtual void SetWindow(const NPWindow& window) = 0;
  virtual int16_t HandleEvent(uint16_t event, uintptr_t wparam, uintptr_t lparam) = 0;
  virtual void Invalidate() = 0;
  virtual bool HasMethod(NPIdentifier name) = 0;
  virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t count,
                      NPVariant* result) = 0;
  virtual bool InvokeDefault(const NPVariant* args, uint32_t count, NPVariant* result) = 0;
  virtual bool HasProperty(NPIdentifier name) = 0;
  virtual bool GetProperty(NPIdentifier name, NPVariant* result) = 0;
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value) = 0;
  virtual bool RemoveProperty(NPIdentifier name) = 0;

  // The class entries of objects of type T, which is made as `new T(instance)`.
  template <class T>
  static NPClass* ClassOf();

 protected:
  NPObjectBase();

  static void Deallocate(NPObject* object);
  static void InvalidateEntry(NPObject* object);
  static bool HasMethodEntry(NPObject* object, NPIdentifier name);
  static bool InvokeEntry(NPObject* object, NPIdentifier name, const NPVariant* args,
                          uint32_t count, NPVariant* result);
  static bool InvokeDefaultEntry(NPObject* object, const NPVariant* args, uint32_t count,
                                 NPVariant* result);
  static bool HasPropertyEntry(NPObject* object, NPIdentifier name);
  static bool GetPropertyEntry(NPObject* object, NPIdentifier name, NPVariant* result);
  static bool SetPropertyEntry(NPObject* object, NPIdentifier name, const NPVariant* value);
  static bool RemovePropertyEntry(NPObject* object, NPIdentifier name);

 private:
  template <class T>
  static NPObject* Allocate(NPP instance, NPClass* /*np_class*/) {
    return new T(instance);
  }
};

template <class T>
NPClass* NPObjectBase::ClassOf() {
  static NPClass np_class = {NP_CLASS_STRUCT_VERSION,
                             &Allocate<T>,
                             &Deallocate,
                             &InvalidateEntry,
                             &HasMethodEntry,
                             &InvokeEntry,
                             &InvokeDefaultEntry,
                             &HasPropertyEntry,
                             &GetPropertyEntry,
                             &SetPropertyEntry,
                             &RemovePropertyEntry,
                             nullptr,
                             nullptr};
  return &np_class;
}

}  // namespace npapi

#endif  // PLUGINS_NPAPI_NP_OBJECT_BASE_H_
