/*
 * Answers the browser's calls for the module and for its instances. GetEntryPoints fills the table
 * through which the later calls arrive, and Initialize hands the browser's own functions on.
 * PluginNew then makes one record and one scripting object for an instance and hangs the record on
 * pdata, where window, value and event calls find it and pass their work to the object.
 * PluginDestroy takes the record away again. Streams, printing and URL notices are accepted but
 * carry nothing.
 */
#include "plugins/npapi/plugin_entry.h"

#include <new>

#include "plugins/npapi/browser_functions.h"
#include "plugins/npapi/zazo_dodazeva.h"

namespace npapi {

namespace {

constexpr uint16_t kPluginVersion = 27;

// The plug-in's part of one instance, its private data.
struct InstanceRecord {
  NPP instance;
  // The record holds one reference from its creation until PluginDestroy releases it.
  NPObject* object;
};

// Null once PluginDestroy has cleared pdata, so callers test the record as well as the instance.
InstanceRecord* RecordOf(NPP instance) { return static_cast<InstanceRecord*>(instance->pdata); }

NPError NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError DestroyStream(NPP instance, NPStream*, NPReason) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

void StreamAsFile(NPP, NPStream*, const char*) {}

int32_t WriteReady(NPP instance, NPStream*) {
  // A large constant number of bytes, so that the browser need not hold data back; Write drops
  // them anyway.
  return instance ? 0x0FFFFFFF : NPERR_INVALID_INSTANCE_ERROR;
}

int32_t Write(NPP instance, NPStream*, int32_t, int32_t length, void*) {
  // Answering the full length reports the data as consumed; a smaller number would make the
  // browser offer the rest again.
  return instance ? length : NPERR_INVALID_INSTANCE_ERROR;
}

void Print(NPP, NPPrint*) {}

void URLNotify(NPP, const char*, NPReason, void*) {}

NPError SetValue(NPP instance, NPNVariable, void*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

}  // namespace

NPError GetEntryPoints(NPPluginFuncs* functions) {
  // The size is tested before the first write, because a shorter table would be written past its
  // end by the assignments below.
  if (!functions || functions->size < kPluginFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  functions->version = kPluginVersion;
  functions->javaClass = nullptr;
  functions->newp = &PluginNew;
  functions->destroy = &PluginDestroy;
  functions->setwindow = &PluginSetWindow;
  functions->newstream = &NewStream;
  functions->destroystream = &DestroyStream;
  functions->asfile = &StreamAsFile;
  functions->writeready = &WriteReady;
  functions->write = &Write;
  functions->print = &Print;
  functions->event = &PluginHandleEvent;
  functions->urlnotify = &URLNotify;
  functions->getvalue = &PluginGetValue;
  functions->setvalue = &SetValue;
  return NPERR_NO_ERROR;
}

NPError Initialize(const NPNetscapeFuncs* functions) { return KeepBrowserFunctions(functions); }

NPError Shutdown() { return NPERR_NO_ERROR; }

NPError PluginNew(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  // The non-throwing form turns a failed allocation into an NPAPI error code instead of an
  // exception passing into the browser.
  InstanceRecord* record = new (std::nothrow) InstanceRecord{instance, nullptr};
  if (!record) return NPERR_OUT_OF_MEMORY_ERROR;
  // The object comes before pdata is set: if it cannot be made, the record is deleted and the
  // instance never points to it.
  record->object = BrowserCreateObject(instance, ZazoDodazeva::Class());
  if (!record->object) {
    delete record;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  // NPAPI passes a boolean setting in the pointer itself, so nullptr means false for both
  // settings.
  BrowserSetValue(instance, NPPVpluginWindowBool, nullptr);       // windowless
  BrowserSetValue(instance, NPPVpluginTransparentBool, nullptr);  // opaque
  instance->pdata = record;
  return NPERR_NO_ERROR;
}

NPError PluginDestroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceRecord* record = RecordOf(instance);
  // Cleared before the shutdown, so a call that arrives for this instance meanwhile finds no
  // record and is turned away.
  instance->pdata = nullptr;
  if (!record) return NPERR_NO_ERROR;
  // The page may keep the object: it ends its launcher and forgets the instance now.
  static_cast<ZazoDodazeva*>(NPObjectBase::FromNPObject(record->object))->Shutdown();
  // Gives up only the record's reference; the object lives on while the page holds others.
  BrowserReleaseObject(record->object);
  delete record;
  return NPERR_NO_ERROR;
}

NPError PluginSetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceRecord* record = RecordOf(instance);
  // Without a window the object keeps the rectangle it was last given.
  if (!window || !record) return NPERR_GENERIC_ERROR;
  NPObjectBase::FromNPObject(record->object)->SetWindow(*window);
  return NPERR_NO_ERROR;
}

NPError PluginGetValue(NPP instance, NPPVariable variable, void* value) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceRecord* record = RecordOf(instance);
  if (!record || !value) return NPERR_GENERIC_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      // The caller receives a reference of its own and releases it later; handing out the record's
      // would leave PluginDestroy one short.
      NPObject* object = BrowserRetainObject(record->object);
      if (!object) return NPERR_GENERIC_ERROR;
      *static_cast<NPObject**>(value) = object;
      return NPERR_NO_ERROR;
    }
    default:
      return NPERR_GENERIC_ERROR;
  }
}

int16_t PluginHandleEvent(NPP instance, void* event) {
  if (!instance || !event) return 0;
  InstanceRecord* record = RecordOf(instance);
  // 0 tells the browser that the event was not handled, also for an instance already destroyed.
  if (!record) return 0;
  const NPEvent* np_event = static_cast<const NPEvent*>(event);
  return NPObjectBase::FromNPObject(record->object)
      ->HandleEvent(np_event->event, np_event->wParam, np_event->lParam);
}

}  // namespace npapi
