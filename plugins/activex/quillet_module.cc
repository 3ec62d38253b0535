/*
 * Carries out the module's registration calls and hands out the control's class object.
 * Registering and unregistering work on the same three pieces, the application script, the control
 * class script and the type library, and fill both scripts from one replacement table built around
 * the module path. Where they write depends on a flag shared by the whole module, which an install
 * can turn on before it registers or unregisters. Class requests don't touch that flag: each one
 * gets a factory of its own.
 */
#include "plugins/activex/quillet_module.h"

#include <atomic>
#include <vector>

#include "platform/com/control/class_factory.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/thread_locale.h"
#include "platform/com/type_library.h"
#include "plugins/activex/quillet_ids.h"
#include "plugins/activex/registry_scripts.h"
#include "plugins/activex/type_library_data.h"
#include "plugins/activex/zazo_dodazeva.h"

namespace activex {

namespace {

// False means the machine's registry. An install only turns it on; the reset for tests is what
// turns it off.
std::atomic<bool> g_per_user{false};

// Puts the thread's locale back when the registration is done.
class ScopedSystemLocale {
 public:
  // The old locale is saved in the initializer, so before the body replaces it.
  ScopedSystemLocale() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~ScopedSystemLocale() { SetThreadLocale(saved_); }
  ScopedSystemLocale(const ScopedSystemLocale&) = delete;
  ScopedSystemLocale& operator=(const ScopedSystemLocale&) = delete;

 private:
  const LCID saved_;
};

// The names stand in the scripts between percent signs: with the module at /a/q.so, "%MODULE%,
// 102" becomes "/a/q.so, 102".
std::vector<com::RegistryReplacement> Replacements(const std::u16string& module_path) {
  return {{u"MODULE", module_path},
          {u"APPID", com::GuidToString16(APPID_Quillet)},
          {u"OLEMISC", kOleMiscStatus}};
}

// Compares the whole word, folding only ASCII capitals. "uSeR" matches; "use" stops with "r" still
// expected and "users" with "s" left over, so the final test refuses both, as it does an empty
// command line.
bool IsUserCommand(const char16_t* command_line) {
  if (!command_line) return false;
  const char16_t* user = u"user";
  for (; *command_line && *user; ++command_line, ++user) {
    char16_t c = *command_line;
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    if (c != *user) return false;
  }
  return *command_line == 0 && *user == 0;
}

}  // namespace

com::RegistrationScope RegistrationScopeNow() {
  return g_per_user ? com::RegistrationScope::kUser : com::RegistrationScope::kMachine;
}

void ResetRegistrationScopeForTesting() { g_per_user = false; }

HRESULT RegisterServer(const std::u16string& module_path) {
  ScopedSystemLocale locale;
  const com::RegistrationScope scope = RegistrationScopeNow();
  // The scripts take a place and the type library takes the scope; both come from one reading of
  // the flag, so they can't end up in different roots.
  const com::RegistryPlace classes = com::ClassesRootOf(scope);
  const std::vector<com::RegistryReplacement> replacements = Replacements(module_path);
  HRESULT hr = com::RegisterScript(ApplicationScript(), replacements, classes);
  if (SUCCEEDED(hr)) hr = com::RegisterScript(ControlClassScript(), replacements, classes);
  if (SUCCEEDED(hr)) hr = com::RegisterTypeLibrary(QuilletTypeLibrary(), module_path, scope);
  return hr;
}

HRESULT UnregisterServer(const std::u16string& module_path) {
  ScopedSystemLocale locale;
  const com::RegistrationScope scope = RegistrationScopeNow();
  const com::RegistryPlace classes = com::ClassesRootOf(scope);
  const std::vector<com::RegistryReplacement> replacements = Replacements(module_path);
  // Takes the control class away first and the application last, the reverse of registration.
  HRESULT hr = com::UnregisterScript(ControlClassScript(), replacements, classes);
  const HRESULT library = com::UnregisterTypeLibrary(QuilletTypeLibrary(), scope);
  // Keeps the earliest failure: if the class script failed and the library succeeded, hr still
  // holds the script's result.
  if (SUCCEEDED(hr)) hr = library;
  const HRESULT application = com::UnregisterScript(ApplicationScript(), replacements, classes);
  if (SUCCEEDED(hr)) hr = application;
  return hr;
}

HRESULT InstallServer(bool install, const char16_t* command_line,
                      const std::u16string& module_path) {
  // Set before either branch, so that an uninstall with "user" looks in the user's registry too.
  // Another command line doesn't clear it.
  if (IsUserCommand(command_line)) g_per_user = true;
  if (!install) return UnregisterServer(module_path);
  const HRESULT hr = RegisterServer(module_path);
  // The result of the undo is dropped, so the caller learns why the registration failed.
  if (FAILED(hr)) UnregisterServer(module_path);
  return hr;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_ZazoDodazeva) return CLASS_E_CLASSNOTAVAILABLE;
  // The scoped pointer lets go of its reference on return. The factory lives on only through the
  // one QueryInterface gives the client, and is gone if iid is refused.
  com::ScopedComPtr<IClassFactory> factory(new com::ClassFactory(&ZazoDodazeva::Create));
  return factory->QueryInterface(iid, object);
}

HRESULT CanUnloadNow() { return com::ModuleLock::CanUnloadNow(); }

}  // namespace activex
