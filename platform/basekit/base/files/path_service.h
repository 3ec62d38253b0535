// Named folders and files of the process, by key (base_paths.h). Tests and embedders
// override a key to point it elsewhere; further providers may serve more keys.
#ifndef BASE_FILES_PATH_SERVICE_H_
#define BASE_FILES_PATH_SERVICE_H_

#include "base/files/file_path.h"

namespace base {

class PathService {
 public:
  using ProviderFunc = bool (*)(int key, FilePath* result);

  // False for an unknown key or when the provider cannot tell; `result` is then untouched.
  // Safe from any thread.
  static bool Get(int key, FilePath* result);

  // Answers `path` for `key` from now on, in place of the provider.
  static bool Override(int key, const FilePath& path);
  static bool RemoveOverride(int key);

  // Adds a provider for keys in [key_start, key_end); the newest registration is asked
  // first, the kit's own provider last.
  static void RegisterProvider(ProviderFunc provider, int key_start, int key_end);
};

}  // namespace base

#endif  // BASE_FILES_PATH_SERVICE_H_
