// The keys of the kit's path service. The numbers are fixed: callers store and pass them.
#ifndef BASE_FILES_BASE_PATHS_H_
#define BASE_FILES_BASE_PATHS_H_

#include "base/files/file_path.h"

namespace base {

enum BasePathKey {
  PATH_START = 0,
  DIR_CURRENT = 1,  // The process's current folder.
  DIR_EXE = 2,      // Folder of FILE_EXE.
  DIR_MODULE = 3,   // Folder of FILE_MODULE.
  DIR_TEMP = 4,     // $TMPDIR or /tmp.
  // The user's roaming application data: $SORVETIL_APPDATA, else $XDG_CONFIG_HOME, else
  // ~/.config (only absolute values count).
  DIR_ROAMING_APP_DATA = 5,
  // The common program-files folder: $SORVETIL_PROGRAM_FILES, else the install prefix.
  DIR_COMMON_FILES = 6,
  FILE_EXE = 7,     // Full path of the running program.
  FILE_MODULE = 8,  // Full path of the program or shared library that holds this kit.
  PATH_END
};

// The provider for the keys above (DIR_CURRENT aside, which the service answers itself);
// false for any other key or when the system cannot tell.
bool PathProviderPosix(int key, FilePath* result);

}  // namespace base

#endif  // BASE_FILES_BASE_PATHS_H_
