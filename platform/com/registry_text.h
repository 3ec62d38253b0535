// Registry writes of the registration code: text values under keys made on the way, and the
// place that stands for HKEY_CLASSES_ROOT. Machine-wide registration goes under HKLM
// "Software\Classes", per-user registration under HKCU "Software\Classes", as the system
// merges the two into its classes root.
#ifndef PLATFORM_COM_REGISTRY_TEXT_H_
#define PLATFORM_COM_REGISTRY_TEXT_H_

#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/winstub/registry_api.h"

namespace com {

enum class RegistrationScope { kMachine, kUser };

struct RegistryPlace {
  HKEY root;
  std::u16string path;  // below `root`, without a trailing '\'
};

// HKLM or HKCU "Software\Classes".
RegistryPlace ClassesRootOf(RegistrationScope scope);

// "{XXXXXXXX-...}" in UTF-16.
std::u16string GuidToString16(const GUID& guid);

// Creates `key` below the place (with its missing parents) and, when `value` is given, sets
// its value `name` (null: the default value) to the REG_SZ text. The result as an HRESULT.
HRESULT WriteRegistryKey(const RegistryPlace& place, const std::u16string& key,
                         const char16_t* name, const std::u16string* value);
// Removes `key` below the place with everything under it; a key that is not there is fine.
HRESULT DeleteRegistryTree(const RegistryPlace& place, const std::u16string& key);
// Removes `key` below the place when it has no subkeys (its values go with it); true when it
// was removed.
bool DeleteRegistryKeyWithoutSubkeys(const RegistryPlace& place, const std::u16string& key);

}  // namespace com

#endif  // PLATFORM_COM_REGISTRY_TEXT_H_
