// The full path of the loaded module holding an address (a plug-in module's own path, as its
// registration writes it).
#ifndef PLUGINS_LAUNCHER_MODULE_PATH_H_
#define PLUGINS_LAUNCHER_MODULE_PATH_H_

#include <string>

namespace launcher {

// Symbolic links resolved; empty when no loaded module holds `address`.
std::u16string ModulePathOf(const void* address);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_MODULE_PATH_H_
