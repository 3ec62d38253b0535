// The plug-ins' deployment settings: compiled-in defaults (CMake cache entries of the same
// name) that an environment variable overrides when it is set and not empty. Read at each call,
// so a test may set its own value.
#ifndef PLUGINS_LAUNCHER_DEPLOYMENT_SETTINGS_H_
#define PLUGINS_LAUNCHER_DEPLOYMENT_SETTINGS_H_

#include <string>
#include <vector>

namespace launcher {

inline constexpr char kPageDomainsVariable[] = "SORVETIL_PAGE_DOMAINS";
inline constexpr char kNpapiPluginDomainVariable[] = "SORVETIL_NPAPI_PLUGIN_DOMAIN";
inline constexpr char kDisplayNameVariable[] = "SORVETIL_DISPLAY_NAME";

// The domains of the service's pages, lower-cased, without empty entries (comma-separated in
// the setting, white space around each ignored).
std::vector<std::string> PageDomains();
// The domain part of the NPAPI plug-in's id.
std::string NpapiPluginDomain();
// The product's display name.
std::string DisplayName();

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_DEPLOYMENT_SETTINGS_H_
