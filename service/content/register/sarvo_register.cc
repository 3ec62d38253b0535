#include "service/content/register/sarvo_register.h"

#include <utility>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"

namespace content {

namespace {

// Loads the module from its own folder, calls `entry` without arguments when the module has
// it, and unloads it again. `Entry` is the export's own type: "InstallPlugin" answers a bool
// (which nobody reads), "UnInstallPlugin" nothing.
template <typename Entry>
void CallModuleEntry(const base::FilePath& target, const char* entry, bool log_load_failure) {
  SetDllDirectoryW(base::UTF8ToUTF16(target.DirName().value()).c_str());
  HMODULE module = LoadLibraryExW(base::UTF8ToUTF16(target.value()).c_str(), nullptr, 0);
  if (!module) {
    if (log_load_failure)
      LOG(ERROR) << "Load " << target.value() << " failed! LastError:" << GetLastError();
    return;
  }
  if (FARPROC function = GetProcAddress(module, entry)) reinterpret_cast<Entry*>(function)();
  FreeLibrary(module);
}

}  // namespace

SarvoRegister::SarvoRegister() : SarvoRegister("sarvo.so") {}

SarvoRegister::SarvoRegister(std::string file_name) : PluginFilePolicy(std::move(file_name)) {}

void SarvoRegister::Register(const base::FilePath& target) {
  CallModuleEntry<bool()>(target, "InstallPlugin", true);
}

void SarvoRegister::Unregister(const base::FilePath& target) {
  CallModuleEntry<void()>(target, "UnInstallPlugin", false);
}

}  // namespace content
