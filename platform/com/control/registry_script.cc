/*
 * Writes and removes trees of registry keys described by a script, with %NAME% placeholders filled
 * in from a list of replacements. Registering goes parent first and stops at the first failure,
 * leaving what it has written. Unregistering goes on with the remaining keys after a failure and
 * reports the first one.
 */
#include "platform/com/control/registry_script.h"

namespace com {

namespace {

std::u16string Child(const std::u16string& parent, const std::u16string& name) {
  return parent.empty() ? name : parent + u"\\" + name;
}

HRESULT RegisterKey(const RegistryScriptKey& key, std::span<const RegistryReplacement> replacements,
                    const RegistryPlace& place, const std::u16string& parent) {
  std::u16string name;
  if (!ExpandRegistryText(key.name, replacements, &name)) return E_INVALIDARG;
  const std::u16string path = Child(parent, name);
  HRESULT hr = S_OK;
  // Deleted before anything is written, so values and subkeys of an earlier registration do not
  // mix with the new ones.
  if (key.removal == RegistryScriptKey::Removal::kForceRemove) hr = DeleteRegistryTree(place, path);
  std::u16string text;
  if (SUCCEEDED(hr) && key.default_value && !ExpandRegistryText(key.default_value, replacements, &text))
    hr = E_INVALIDARG;
  // The null pointer tells a key without a default value from one whose default is empty text.
  if (SUCCEEDED(hr)) hr = WriteRegistryKey(place, path, nullptr, key.default_value ? &text : nullptr);
  for (const RegistryScriptValue& value : key.values) {
    if (FAILED(hr)) break;
    if (!ExpandRegistryText(value.text, replacements, &text)) return E_INVALIDARG;
    hr = WriteRegistryKey(place, path, value.name, &text);
  }
  for (const RegistryScriptKey& subkey : key.subkeys) {
    if (FAILED(hr)) break;
    hr = RegisterKey(subkey, replacements, place, path);
  }
  return hr;
}

HRESULT UnregisterKey(const RegistryScriptKey& key,
                      std::span<const RegistryReplacement> replacements,
                      const RegistryPlace& place, const std::u16string& parent) {
  std::u16string name;
  if (!ExpandRegistryText(key.name, replacements, &name)) return E_INVALIDARG;
  const std::u16string path = Child(parent, name);
  // Deleting the tree covers the subkeys; a kNoRemove key stays, and only its subkeys are
  // unregistered.
  if (key.removal != RegistryScriptKey::Removal::kNoRemove) return DeleteRegistryTree(place, path);
  HRESULT first = S_OK;
  for (const RegistryScriptKey& subkey : key.subkeys) {
    const HRESULT hr = UnregisterKey(subkey, replacements, place, path);
    if (SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace

// Expands in one pass: with NAME set to x, "a%NAME%b" gives axb and "100%%" gives 100%. A percent
// sign without a partner or an unknown name fails, and expanded then holds the part done so far.
bool ExpandRegistryText(const char16_t* text, std::span<const RegistryReplacement> replacements,
                        std::u16string* expanded) {
  expanded->clear();
  for (const char16_t* c = text; *c; ++c) {
    if (*c != u'%') {
      expanded->push_back(*c);
      continue;
    }
    const char16_t* end = c + 1;
    while (*end && *end != u'%') ++end;
    if (!*end) return false;
    const std::u16string name(c + 1, end);
    if (name.empty()) {
      expanded->push_back(u'%');
    } else {
      const RegistryReplacement* found = nullptr;
      for (const RegistryReplacement& replacement : replacements) {
        // The search does not stop at a match, so the last of several equal names wins.
        if (name == replacement.name) found = &replacement;
      }
      if (!found) return false;
      // Appended as it is: a percent sign in the value is not expanded again.
      expanded->append(found->value);
    }
    c = end;
  }
  return true;
}

HRESULT RegisterScript(RegistryScript script, std::span<const RegistryReplacement> replacements,
                       const RegistryPlace& place) {
  for (const RegistryScriptKey& key : script) {
    const HRESULT hr = RegisterKey(key, replacements, place, std::u16string());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterScript(RegistryScript script, std::span<const RegistryReplacement> replacements,
                         const RegistryPlace& place) {
  HRESULT first = S_OK;
  for (const RegistryScriptKey& key : script) {
    const HRESULT hr = UnregisterKey(key, replacements, place, std::u16string());
    if (SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace com
