/*
 * Forwards the C function pointers of an NPClass to the virtual methods of the object behind the
 * NPObject. The entries are static because the browser calls them with nothing but the NPObject
 * pointer; each casts it back with FromNPObject, unchecked, so it must belong to a class made by
 * ClassOf.
 */
#include "plugins/npapi/np_object_base.h"

namespace npapi {

// Placeholders only: the browser fills in the class and the first reference once the allocate
// entry has returned.
NPObjectBase::NPObjectBase() {
  _class = nullptr;
  referenceCount = 0;
}

NPObjectBase::~NPObjectBase() = default;

// The cast moves the pointer from the NPObject part back to the start of the object, and the
// virtual destructor then destroys the derived type.
void NPObjectBase::Deallocate(NPObject* object) { delete FromNPObject(object); }

void NPObjectBase::InvalidateEntry(NPObject* object) { FromNPObject(object)->Invalidate(); }

bool NPObjectBase::HasMethodEntry(NPObject* object, NPIdentifier name) {
  return FromNPObject(object)->HasMethod(name);
}

bool NPObjectBase::InvokeEntry(NPObject* object, NPIdentifier name, const NPVariant* args,
                               uint32_t count, NPVariant* result) {
  return FromNPObject(object)->Invoke(name, args, count, result);
}

bool NPObjectBase::InvokeDefaultEntry(NPObject* object, const NPVariant* args, uint32_t count,
                                      NPVariant* result) {
  return FromNPObject(object)->InvokeDefault(args, count, result);
}

bool NPObjectBase::HasPropertyEntry(NPObject* object, NPIdentifier name) {
  return FromNPObject(object)->HasProperty(name);
}

bool NPObjectBase::GetPropertyEntry(NPObject* object, NPIdentifier name, NPVariant* result) {
  return FromNPObject(object)->GetProperty(name, result);
}

bool NPObjectBase::SetPropertyEntry(NPObject* object, NPIdentifier name,
                                    const NPVariant* value) {
  return FromNPObject(object)->SetProperty(name, value);
}

bool NPObjectBase::RemovePropertyEntry(NPObject* object, NPIdentifier name) {
  return FromNPObject(object)->RemoveProperty(name);
}

}  // namespace npapi
