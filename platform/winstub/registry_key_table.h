#ifndef PLATFORM_WINSTUB_REGISTRY_KEY_TABLE_H_
#define PLATFORM_WINSTUB_REGISTRY_KEY_TABLE_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/winstub/registry_hive.h"
#include "platform/winstub/win_types.h"

namespace winstub {

// The open registry keys of this process: a handle names a root, a path under it and the
// access it was opened with. The key itself lives in the store, so a handle whose key has been
// deleted meanwhile is detected at its next use.
class RegistryKeyTable {
 public:
  struct OpenKey {
    std::string root_name;
    RegistryHive::Path path;
    REGSAM access = 0;
  };

  static RegistryKeyTable& Get();

  HKEY Add(OpenKey key);
  // Predefined roots resolve with full access.
  std::optional<OpenKey> Find(HKEY key) const;
  bool Close(HKEY key);

 private:
  RegistryKeyTable() = default;

  mutable std::mutex lock_;
  ULONG_PTR next_ = 0x2000;            // guarded by lock_
  std::map<ULONG_PTR, OpenKey> keys_;  // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_REGISTRY_KEY_TABLE_H_
