// The browser's function table as NP_Initialize handed it over, copied for the module's later
// calls. A browser may give a shorter table than ours: only the entries its size covers are
// copied, the rest stay null and every call through them does nothing.
#ifndef PLUGINS_NPAPI_BROWSER_FUNCTIONS_H_
#define PLUGINS_NPAPI_BROWSER_FUNCTIONS_H_

#include <string>

#include "platform/npapi/np_functions.h"

namespace npapi {

// NPERR_INVALID_FUNCTABLE_ERROR for a null table, NPERR_INCOMPATIBLE_VERSION_ERROR for a major
// version above ours; otherwise the table is kept and NPERR_NO_ERROR answered.
NPError KeepBrowserFunctions(const NPNetscapeFuncs* functions);
// Forgets the table (the module's shutdown, and tests).
void ForgetBrowserFunctions();
const NPNetscapeFuncs& BrowserFunctions();

// The calls the plug-in makes; each answers failure when the browser has no such entry.
NPError BrowserGetURL(NPP instance, const char* url, const char* target);
void* BrowserAllocate(uint32_t size);
NPError BrowserGetValue(NPP instance, NPNVariable variable, void* value);
NPError BrowserSetValue(NPP instance, NPPVariable variable, void* value);
void BrowserInvalidateRect(NPP instance, NPRect* rect);
NPIdentifier BrowserStringIdentifier(const char* name);
NPObject* BrowserCreateObject(NPP instance, NPClass* np_class);
NPObject* BrowserRetainObject(NPObject* object);
void BrowserReleaseObject(NPObject* object);
bool BrowserGetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result);
void BrowserReleaseVariantValue(NPVariant* variant);

}  // namespace npapi

#endif  // PLUGINS_NPAPI_BROWSER_FUNCTIONS_H_
