// The exports of sarvo.so, the module an NPAPI browser loads: its entry points, its MIME
// description, and its registration, which the service's register mode calls. Nothing else
// leaves the module (sarvo.map).
#include "platform/npapi/np_functions.h"
#include "plugins/launcher/module_path.h"
#include "plugins/launcher/plugin_module.h"
#include "plugins/npapi/plugin_entry.h"
#include "plugins/npapi/plugin_registration.h"

#define SARVO_EXPORT extern "C" __attribute__((visibility("default")))

SARVO_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* functions);
SARVO_EXPORT NPError NP_Initialize(NPNetscapeFuncs* functions);
SARVO_EXPORT NPError NP_Shutdown();
SARVO_EXPORT const char* NP_GetMIMEDescription();
SARVO_EXPORT bool InstallPlugin();
SARVO_EXPORT void UnInstallPlugin();

namespace {

// The module's own at-exit manager and UI pump, for as long as it is loaded.
launcher::PluginModule g_plugin_module;

}  // namespace

NPError NP_GetEntryPoints(NPPluginFuncs* functions) { return npapi::GetEntryPoints(functions); }

NPError NP_Initialize(NPNetscapeFuncs* functions) { return npapi::Initialize(functions); }

NPError NP_Shutdown() { return npapi::Shutdown(); }

const char* NP_GetMIMEDescription() { return npapi::kMimeDescription; }

bool InstallPlugin() {
  return npapi::InstallPlugin(
      launcher::ModulePathOf(reinterpret_cast<const void*>(&InstallPlugin)));
}

void UnInstallPlugin() { npapi::UnInstallPlugin(); }
