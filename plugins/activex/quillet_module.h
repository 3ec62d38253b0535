// The registration and the class object of the ActiveX module. Registration writes the
// application's and the control class's registry scripts and the type library, under HKLM
// "Software\Classes", or under HKCU "Software\Classes" once an install asked for per-user
// registration ("user", in any case): that choice holds for every later call of the module's
// load. The thread locale is the system default while the registry is written and is put back
// afterwards.
#ifndef PLUGINS_ACTIVEX_QUILLET_MODULE_H_
#define PLUGINS_ACTIVEX_QUILLET_MODULE_H_

#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/registry_text.h"

namespace activex {

// The first failing step's result, or S_OK; registration stops at that step.
HRESULT RegisterServer(const std::u16string& module_path);
// Tries every step; the first failure, or S_OK.
HRESULT UnregisterServer(const std::u16string& module_path);
// An install that fails is undone by unregistering; its own result is answered.
HRESULT InstallServer(bool install, const char16_t* command_line,
                      const std::u16string& module_path);
com::RegistrationScope RegistrationScopeNow();
void ResetRegistrationScopeForTesting();

// The class object of the control; CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the module lives and no client holds it locked.
HRESULT CanUnloadNow();

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_QUILLET_MODULE_H_
