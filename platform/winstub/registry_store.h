#ifndef PLATFORM_WINSTUB_REGISTRY_STORE_H_
#define PLATFORM_WINSTUB_REGISTRY_STORE_H_

#include <functional>
#include <optional>
#include <string>

#include "platform/winstub/registry_hive.h"
#include "platform/winstub/win_types.h"

namespace winstub {

// The files behind the registry roots: $SORVETIL_REGISTRY, else "sorvetil-registry" under the
// app-data root ($SORVETIL_APPDATA, else $XDG_CONFIG_HOME, else ~/.config), one file per root.
// Every call reads the file under a lock (shared to read, exclusive to change), so processes
// see each other's changes at once and no change is lost between two writers; a change is
// written to a temporary file and renamed over the old one, so a crash leaves either the old
// or the new hive.
class RegistryStore {
 public:
  // Answers a registry error code (ERROR_SUCCESS when the call went through).
  using Reader = std::function<LONG(RegistryHive&)>;
  // Sets `*changed` when the hive has to be written back.
  using Writer = std::function<LONG(RegistryHive&, bool* changed)>;

  static LONG Read(const std::string& root_name, const Reader& reader);
  static LONG Modify(const std::string& root_name, const Writer& writer);

  static std::optional<std::string> Directory();
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_REGISTRY_STORE_H_
