// The plug-in's own registration under the browsers' plug-in key of HKEY_LOCAL_MACHINE:
// "Software\MozillaPlugins\@<plug-in domain>/nplive" with the module's path, the product's
// display name and the version, and its MIME type's key below it.
#ifndef PLUGINS_NPAPI_PLUGIN_REGISTRATION_H_
#define PLUGINS_NPAPI_PLUGIN_REGISTRATION_H_

#include <string>

namespace npapi {

inline constexpr char16_t kPluginsKey[] = u"Software\\MozillaPlugins";
inline constexpr size_t kMaxModulePath = 259;

// The plug-in key below kPluginsKey: "@" + domain + "/nplive".
std::u16string PluginId();

// Writes the keys; false when a key cannot be made or a value written. A path over
// kMaxModulePath characters writes nothing and answers false: a shortened path would register
// another file.
bool InstallPlugin(const std::u16string& module_path);
// Removes the plug-in key with everything below it; failures are not reported.
void UnInstallPlugin();

}  // namespace npapi

#endif  // PLUGINS_NPAPI_PLUGIN_REGISTRATION_H_
