// The two function tables: the plug-in's (filled by NP_GetEntryPoints) and the browser's
// (handed to NP_Initialize). Each starts with its size in bytes and its version, so either
// side can tell how many entries the other one has.
#ifndef PLATFORM_NPAPI_NP_FUNCTIONS_H_
#define PLATFORM_NPAPI_NP_FUNCTIONS_H_

#include <cstddef>
#include <cstdint>

#include "platform/npapi/np_runtime.h"
#include "platform/npapi/np_types.h"

// ---- The plug-in's entries ----
using NPP_NewProcPtr = NPError (*)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream, int32_t offset,
                                     int32_t len, void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* print);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason,
                                      void* notify_data);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);

// The two sides find an entry by its offset, so the order and size of the fields are a binary
// contract: inserting, removing or reordering one would make the browser call the wrong function.
// New entries can go only at the end.
struct NPPluginFuncs {
  uint16_t size;
  // Major version in the high byte, minor in the low one: 0 and 27 give 27.
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  // A data pointer among function pointers. It has to stay, as it holds the slot before getvalue,
  // which is at offset 104 with 8-byte pointers and 52 with 4-byte ones.
  void* javaClass;
  // The variable decides what type value points to, so the callee must check it before writing.
  NPP_GetValueProcPtr getvalue;
  // Takes the browser's variables (NPNVariable), whereas getvalue takes the plug-in's; the
  // browser's table has the two the other way round. The minimum size below ends here: 120 bytes
  // with 8-byte pointers, 60 with 4-byte ones.
  NPP_SetValueProcPtr setvalue;
};

// ---- The browser's entries ----
using NPN_GetURLProcPtr = NPError (*)(NPP instance, const char* url, const char* window);
using NPN_MemAllocProcPtr = void* (*)(uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* block);
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPN_InvalidateRectProcPtr = void (*)(NPP instance, NPRect* rect);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* np_class);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* object);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* object);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* object, NPIdentifier name,
                                        NPVariant* result);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);
// An entry of the browser's table this plug-in never calls; it keeps the others in place.
using NPN_UnusedProcPtr = void (*)();

// Declared up to the last entry the plug-in uses; a browser's own table may be longer or shorter.
// As in the plug-in's table, position is what identifies an entry.
struct NPNetscapeFuncs {
  // An entry may be read only if its offset plus a pointer fits in this size. For
  // releasevariantvalue, the last one, that takes 320 bytes with 8-byte pointers and 160 with
  // 4-byte ones.
  uint16_t size;
  uint16_t version;
  NPN_GetURLProcPtr geturl;
  // To start using an entry of this type, first give it a pointer type with its real signature,
  // since calling through a mismatched one is undefined. The swap moves nothing, as function
  // pointers here share one size.
  NPN_UnusedProcPtr posturl;
  NPN_UnusedProcPtr requestread;
  NPN_UnusedProcPtr newstream;
  NPN_UnusedProcPtr write;
  NPN_UnusedProcPtr destroystream;
  NPN_UnusedProcPtr status;
  NPN_UnusedProcPtr uagent;
  // Blocks from here belong to the browser's heap and go back through memfree, not through free or
  // delete.
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_UnusedProcPtr memflush;
  NPN_UnusedProcPtr reloadplugins;
  NPN_UnusedProcPtr getJavaEnv;
  NPN_UnusedProcPtr getJavaPeer;
  NPN_UnusedProcPtr geturlnotify;
  NPN_UnusedProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  // NPRect has unsigned 16-bit sides, so coordinates must be brought into 0 to 65535 first; 70000
  // would wrap to 4464.
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_UnusedProcPtr invalidateregion;
  NPN_UnusedProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_UnusedProcPtr getstringidentifiers;
  NPN_UnusedProcPtr getintidentifier;
  NPN_UnusedProcPtr identifierisstring;
  NPN_UnusedProcPtr utf8fromidentifier;
  NPN_UnusedProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  // Each retain needs a matching releaseobject, or the object outlives its use.
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_UnusedProcPtr invoke;
  NPN_UnusedProcPtr invokeDefault;
  NPN_UnusedProcPtr evaluate;
  // The result may be used only when the call returns true.
  NPN_GetPropertyProcPtr getproperty;
  NPN_UnusedProcPtr setproperty;
  NPN_UnusedProcPtr removeproperty;
  NPN_UnusedProcPtr hasproperty;
  NPN_UnusedProcPtr hasmethod;
  // Frees what a variant holds, such as the text or object reference that getproperty delivered;
  // the NPVariant itself stays the caller's.
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
};

// The plug-in's table up to its set-value entry, which is all a browser must offer room for.
inline constexpr uint16_t kNPPluginFuncsMinimumSize = offsetof(NPPluginFuncs, setvalue) +
                                                      sizeof(NPP_SetValueProcPtr);

#endif  // PLATFORM_NPAPI_NP_FUNCTIONS_H_
