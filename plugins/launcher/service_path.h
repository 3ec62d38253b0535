// Where the service program is installed: the default value of its App Paths entry,
// HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\App Paths\tovani.exe".
#ifndef PLUGINS_LAUNCHER_SERVICE_PATH_H_
#define PLUGINS_LAUNCHER_SERVICE_PATH_H_

#include <string>

namespace launcher {

// The path as UTF-8, taken as it stands (environment variables are not expanded). Empty when
// the key or value is missing, the value is no REG_SZ or REG_EXPAND_SZ, does not end with a
// zero unit, or needs more than 260 UTF-16 units with its zero.
std::string ReadServicePath();

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SERVICE_PATH_H_
