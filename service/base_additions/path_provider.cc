/*
 * Passes the listed path keys on to PathProviderPosix, refuses the others, and hooks that lookup
 * into PathService once.
 */
#include "service/base_additions/path_provider.h"

#include <mutex>

#include "base/files/path_service.h"

namespace base {

bool PathProvider(int key, FilePath* result) {
  switch (key) {
    case DIR_EXE:
    case DIR_MODULE:
    case DIR_TEMP:
    case DIR_ROAMING_APP_DATA:
    case DIR_COMMON_FILES:
    case FILE_EXE:
    case FILE_MODULE:
      return PathProviderPosix(key, result);
    default:
      return false;
  }
}

void RegisterPathProvider() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // The end of the range is exclusive: keys 5 and 6 register as 5 to 7.
    PathService::RegisterProvider(&PathProvider, DIR_ROAMING_APP_DATA, DIR_COMMON_FILES + 1);
  });
}

}  // namespace base
