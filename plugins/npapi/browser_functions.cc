/*
 * Holds one module-wide copy of the browser's function table and wraps the entries the plug-in
 * uses. KeepBrowserFunctions has to succeed before the wrappers can reach the browser; before
 * that, and after ForgetBrowserFunctions, their entries are null and they answer their failure
 * value or do nothing. Each wrapper tests its own entry, so callers need not know how much of the
 * table the browser filled.
 */
#include "plugins/npapi/browser_functions.h"

#include <algorithm>
#include <cstring>

namespace npapi {

namespace {

// Written by NP_Initialize before any instance exists and read on the same (UI) thread.
NPNetscapeFuncs g_functions = {};

}  // namespace

// Both checks come before the stored table is touched, so a refused table leaves the earlier one
// in use.
NPError KeepBrowserFunctions(const NPNetscapeFuncs* functions) {
  if (!functions) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The high byte is the major version: 0x0100 has major 1, while 0x001B has major 0 and minor 27.
  if ((functions->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // Cleared first, or a short table would leave entries of an earlier, longer one behind its end.
  g_functions = NPNetscapeFuncs{};
  // A longer table is cut to the part this module knows; a size of 0 copies nothing and leaves the
  // entries null.
  const size_t size = std::min<size_t>(functions->size, sizeof(NPNetscapeFuncs));
  std::memcpy(&g_functions, functions, size);
  // Whatever the browser claims, no entry beyond its size is ever called.
  g_functions.size = static_cast<uint16_t>(size);
  return NPERR_NO_ERROR;
}

void ForgetBrowserFunctions() { g_functions = NPNetscapeFuncs{}; }

const NPNetscapeFuncs& BrowserFunctions() { return g_functions; }

// A missing entry gives the same error code a browser may return itself, so callers cannot tell
// the two apart.
NPError BrowserGetURL(NPP instance, const char* url, const char* target) {
  return g_functions.geturl ? g_functions.geturl(instance, url, target) : NPERR_GENERIC_ERROR;
}

void* BrowserAllocate(uint32_t size) {
  return g_functions.memalloc ? g_functions.memalloc(size) : nullptr;
}

NPError BrowserGetValue(NPP instance, NPNVariable variable, void* value) {
  return g_functions.getvalue ? g_functions.getvalue(instance, variable, value)
                              : NPERR_GENERIC_ERROR;
}

NPError BrowserSetValue(NPP instance, NPPVariable variable, void* value) {
  return g_functions.setvalue ? g_functions.setvalue(instance, variable, value)
                              : NPERR_GENERIC_ERROR;
}

void BrowserInvalidateRect(NPP instance, NPRect* rect) {
  if (g_functions.invalidaterect) g_functions.invalidaterect(instance, rect);
}

NPIdentifier BrowserStringIdentifier(const char* name) {
  return g_functions.getstringidentifier ? g_functions.getstringidentifier(name) : nullptr;
}

NPObject* BrowserCreateObject(NPP instance, NPClass* np_class) {
  return g_functions.createobject ? g_functions.createobject(instance, np_class) : nullptr;
}

NPObject* BrowserRetainObject(NPObject* object) {
  return g_functions.retainobject ? g_functions.retainobject(object) : nullptr;
}

void BrowserReleaseObject(NPObject* object) {
  if (g_functions.releaseobject) g_functions.releaseobject(object);
}

// When the entry is missing, `result` is not written, so it may be read only after true.
bool BrowserGetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result) {
  return g_functions.getproperty && g_functions.getproperty(instance, object, name, result);
}

void BrowserReleaseVariantValue(NPVariant* variant) {
  if (g_functions.releasevariantvalue) g_functions.releasevariantvalue(variant);
}

}  // namespace npapi
