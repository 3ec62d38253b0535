#include "platform/winstub/tools/module_call.h"

#include <limits.h>
#include <unistd.h>

#include "platform/winstub/last_error.h"
#include "platform/winstub/module_api.h"
#include "platform/winstub/utf16.h"

namespace winstub {

namespace {

std::string AbsolutePath(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  char folder[PATH_MAX];
  if (!::getcwd(folder, sizeof(folder))) return std::string();
  return std::string(folder) + "/" + file;
}

// An entry called by name alone has a type the caller cannot know; it is called as one without
// arguments or answer, as the registration programs call every entry they are given. (Clang's
// check of calls through a function pointer of another type is left out here for that reason.)
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void CallPlainEntry(FARPROC address) {
  reinterpret_cast<PlainEntry>(address)();
}

}  // namespace

ModuleCallResult CallModuleEntry(const std::string& file, const char* entry,
                                 bool answers_hresult, std::string* message) {
  const std::string path = AbsolutePath(file);
  HMODULE module = path.empty() || file.empty()
                       ? nullptr
                       : LoadLibraryExW(Utf8ToUtf16(path).c_str(), nullptr, 0);
  if (!module) {
    *message = "LoadLibrary(\"" + file + "\") failed, error " + std::to_string(GetLastError());
    return kModuleCallLoadFailed;
  }
  FARPROC address = GetProcAddress(module, entry);
  ModuleCallResult result = kModuleCallSucceeded;
  if (!address) {
    *message = std::string(entry) + " was not found in " + path;
    result = kModuleCallEntryMissing;
  } else if (answers_hresult) {
    const long answer = reinterpret_cast<HresultEntry>(address)();
    if (answer < 0) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(answer) & 0xFFFFFFFFul);
      *message = std::string(entry) + " in " + path + " failed, error " + hex;
      result = kModuleCallEntryFailed;
    } else {
      *message = std::string(entry) + " in " + path + " succeeded.";
    }
  } else {
    CallPlainEntry(address);
    *message = std::string(entry) + " in " + path + " was called.";
  }
  FreeLibrary(module);
  return result;
}

}  // namespace winstub
