// The path keys of the service and the plug-ins: the kit's own (the program's and the module's
// folders and files, the temporary folder) and the two shell folders they keep their files
// under, 5 (base::DIR_ROAMING_APP_DATA, the user's roaming application data: the log, the
// settings, the dumps) and 6 (base::DIR_COMMON_FILES, where registration copies the plug-ins).
// On this platform the shell folders come from the deployment's environment (SORVETIL_APPDATA,
// else $XDG_CONFIG_HOME, else ~/.config; SORVETIL_PROGRAM_FILES, else the install prefix).
#ifndef SERVICE_BASE_ADDITIONS_PATH_PROVIDER_H_
#define SERVICE_BASE_ADDITIONS_PATH_PROVIDER_H_

#include "base/files/base_paths.h"
#include "base/files/file_path.h"

namespace base {

// Keys 2 to 8 of base_paths.h; false for any other key or when the folder cannot be told.
// `result` is untouched on false.
bool PathProvider(int key, FilePath* result);

// Makes PathService answer keys 5 and 6 through PathProvider. Called once at start-up by the
// service and by each plug-in; later calls do nothing. Safe from any thread.
void RegisterPathProvider();

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_PATH_PROVIDER_H_
