/*
 * Writes and removes the registry keys by which browsers find the plug-in. InstallPlugin checks
 * the path, then writes the plug-in key and after it the MIME type key below; both go through
 * WriteKey. Installing and removing build the key name with PluginId, so the configured domain has
 * to be the same at both times.
 */
#include "plugins/npapi/plugin_registration.h"

#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "plugins/launcher/deployment_settings.h"
#include "plugins/npapi/plugin_entry.h"

namespace npapi {

namespace {

// Starts with a backslash because it is appended to the plug-in key. Only backslashes separate
// registry keys, so the part with the slash is a single key name.
constexpr char16_t kMimeKey[] = u"\\MimeTypes\\application/dravu-zazo_dodazeva";
constexpr char16_t kRegisteredVersion[] = u"1.4.0.1";

bool SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) ==
         ERROR_SUCCESS;
}

// Creates (or opens) `path` and writes its values; false at the first failure.
bool WriteKey(const std::u16string& path,
              std::initializer_list<std::pair<const char16_t*, std::u16string>> values) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool written = true;
  // After the first failure the && skips the remaining values, yet the loop ends normally and the
  // key is still closed.
  for (const auto& [name, text] : values) written = written && SetText(key, name, text);
  RegCloseKey(key);
  return written;
}

}  // namespace

std::u16string PluginId() {
  return u"@" + base::UTF8ToUTF16(launcher::NpapiPluginDomain()) + u"/nplive";
}

bool InstallPlugin(const std::u16string& module_path) {
  if (module_path.empty() || module_path.size() > kMaxModulePath) return false;
  const std::u16string plugin_key = std::u16string(kPluginsKey) + u"\\" + PluginId();
  const std::u16string display_name = base::UTF8ToUTF16(launcher::DisplayName());
  if (!WriteKey(plugin_key,
                {{u"Path", module_path},
                 {u"Description", display_name},
                 {u"Version", kRegisteredVersion}}))
    return false;
  return WriteKey(plugin_key + kMimeKey,
                  {{u"Description", base::UTF8ToUTF16(kPluginDescription)}});
}

void UnInstallPlugin() {
  HKEY plugins = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPluginsKey, 0, KEY_READ | KEY_WRITE, &plugins) !=
      ERROR_SUCCESS)
    return;
  // Deletes the MIME type key along with its parent; other plug-ins' keys beside it stay.
  RegDeleteTreeW(plugins, PluginId().c_str());
  RegCloseKey(plugins);
}

}  // namespace npapi
