// The exports of quillet.so, the module a container loads: registration, the class object and
// whether it may be unloaded. Nothing else leaves the module (quillet.map).
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "plugins/activex/quillet_module.h"
#include "plugins/launcher/module_path.h"
#include "plugins/launcher/plugin_module.h"

#define QUILLET_EXPORT extern "C" __attribute__((visibility("default")))

QUILLET_EXPORT HRESULT DllRegisterServer();
QUILLET_EXPORT HRESULT DllUnregisterServer();
QUILLET_EXPORT HRESULT DllInstall(BOOL install, const char16_t* command_line);
QUILLET_EXPORT HRESULT DllCanUnloadNow();
QUILLET_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);

namespace {

// The module's own at-exit manager and UI pump, for as long as it is loaded.
launcher::PluginModule g_plugin_module;

// The full path of this module, as registration writes it.
std::u16string ModulePath() {
  return launcher::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
}

}  // namespace

HRESULT DllRegisterServer() { return activex::RegisterServer(ModulePath()); }

HRESULT DllUnregisterServer() { return activex::UnregisterServer(ModulePath()); }

HRESULT DllInstall(BOOL install, const char16_t* command_line) {
  return activex::InstallServer(install != FALSE, command_line, ModulePath());
}

HRESULT DllCanUnloadNow() { return activex::CanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return activex::GetClassObject(clsid, iid, object);
}
