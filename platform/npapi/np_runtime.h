// The scripting side: identifiers, variants and the class table of a scriptable object.
#ifndef PLATFORM_NPAPI_NP_RUNTIME_H_
#define PLATFORM_NPAPI_NP_RUNTIME_H_

#include <cstdint>

#include "platform/npapi/np_types.h"

using NPUTF8 = char;
// A browser's name for a method or property; equal names give equal identifiers.
using NPIdentifier = void*;

// A text of the page: UTF-8, not zero-terminated, `UTF8Length` bytes.
struct NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
};

enum NPVariantType : int32_t {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

struct NPObject;

struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, struct NPClass* np_class);
using NPDeallocateFunctionPtr = void (*)(NPObject* object);
using NPInvalidateFunctionPtr = void (*)(NPObject* object);
using NPHasMethodFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* object, NPIdentifier name, const NPVariant* args,
                                     uint32_t arg_count, NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* object, const NPVariant* args,
                                            uint32_t arg_count, NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name,
                                          NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name,
                                          const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPEnumerationFunctionPtr = bool (*)(NPObject* object, NPIdentifier** names,
                                          uint32_t* count);
using NPConstructFunctionPtr = bool (*)(NPObject* object, const NPVariant* args,
                                        uint32_t arg_count, NPVariant* result);

inline constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;

// What the browser calls on a scriptable object. A null entry is an operation the object
// does not have.
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// The browser's part of every scriptable object: its class and its reference count.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

#endif  // PLATFORM_NPAPI_NP_RUNTIME_H_
