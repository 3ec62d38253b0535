#include "plugins/launcher/module_path.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "base/strings/utf_string_conversions.h"

namespace launcher {

std::u16string ModulePathOf(const void* address) {
  Dl_info info = {};
  if (!dladdr(address, &info) || !info.dli_fname) return std::u16string();
  char* resolved = realpath(info.dli_fname, nullptr);
  std::u16string path = base::UTF8ToUTF16(resolved ? resolved : info.dli_fname);
  free(resolved);
  return path;
}

}  // namespace launcher
