// A registry script compiled into the module: a tree of keys with default values and named
// text values, in which "%NAME%" stands for a replacement given when the script runs ("%%" is
// one '%'). Registering writes the tree under a place (a ForceRemove key is first removed whole,
// so nothing of an older registration stays in it); unregistering removes every key of the
// tree whole, except NoRemove keys, which stay and are walked for the keys below them.
//
//   constexpr RegistryScriptValue kServerValues[] = {{u"ThreadingModel", u"Apartment"}};
//   constexpr RegistryScriptKey kClassKeys[] = {
//       {u"InprocServer32", Removal::kRemove, u"%MODULE%", kServerValues, {}}};
#ifndef PLATFORM_COM_CONTROL_REGISTRY_SCRIPT_H_
#define PLATFORM_COM_CONTROL_REGISTRY_SCRIPT_H_

#include <span>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/registry_text.h"

namespace com {

struct RegistryScriptValue {
  const char16_t* name;
  const char16_t* text;
};

struct RegistryScriptKey {
  enum class Removal { kRemove, kNoRemove, kForceRemove };
  const char16_t* name;
  Removal removal;
  // Null: the key gets no default value.
  const char16_t* default_value;
  std::span<const RegistryScriptValue> values;
  std::span<const RegistryScriptKey> subkeys;
};

using RegistryScript = std::span<const RegistryScriptKey>;

struct RegistryReplacement {
  const char16_t* name;
  std::u16string value;
};

// `text` with every "%NAME%" of `replacements` put in; false for a '%' that starts no known
// name (the script is then not run).
bool ExpandRegistryText(const char16_t* text, std::span<const RegistryReplacement> replacements,
                        std::u16string* expanded);

// Stops at the first failing write and answers it.
HRESULT RegisterScript(RegistryScript script, std::span<const RegistryReplacement> replacements,
                       const RegistryPlace& place);
// Removes what the script registered; answers the first failure, after trying every key.
HRESULT UnregisterScript(RegistryScript script, std::span<const RegistryReplacement> replacements,
                         const RegistryPlace& place);

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_REGISTRY_SCRIPT_H_
