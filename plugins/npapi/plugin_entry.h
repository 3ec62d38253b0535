// The plug-in's side of the browser protocol: the module's exports and the functions of the
// plug-in's table, one instance record per embedding in a page.
#ifndef PLUGINS_NPAPI_PLUGIN_ENTRY_H_
#define PLUGINS_NPAPI_PLUGIN_ENTRY_H_

#include "platform/npapi/np_functions.h"

namespace npapi {

inline constexpr char kMimeDescription[] = "application/dravu-zazo_dodazeva-plugin";
inline constexpr char kPluginName[] = "sarvo.dll";
inline constexpr char kPluginDescription[] = "voZazevaz QD plugin 1.4.0.1";
// The plug-in table's size up to its set-value entry; a smaller table is refused.
inline constexpr uint16_t kPluginFuncsSize = 120;

NPError GetEntryPoints(NPPluginFuncs* functions);
NPError Initialize(const NPNetscapeFuncs* functions);
NPError Shutdown();

NPError PluginNew(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                  char* argv[], NPSavedData* saved);
NPError PluginDestroy(NPP instance, NPSavedData** save);
NPError PluginSetWindow(NPP instance, NPWindow* window);
NPError PluginGetValue(NPP instance, NPPVariable variable, void* value);
int16_t PluginHandleEvent(NPP instance, void* event);

}  // namespace npapi

#endif  // PLUGINS_NPAPI_PLUGIN_ENTRY_H_
