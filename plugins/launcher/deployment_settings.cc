/*
 * Looks up each setting through one helper, which treats an empty variable like an unset one, so a
 * setting cannot be blanked from the environment.
 */
#include "plugins/launcher/deployment_settings.h"

#include <cstdlib>

#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "plugins/launcher/deployment_defaults.h"

namespace launcher {

namespace {

std::string Setting(const char* variable, const char* default_value) {
  const char* value = std::getenv(variable);
  return value && value[0] ? value : default_value;
}

}  // namespace

std::vector<std::string> PageDomains() {
  std::vector<std::string> domains;
  // From " One.test, ,two.test" come "one.test" and "two.test": entries are trimmed, the blank one
  // is dropped, the rest lower-cased.
  for (const std::string& domain :
       base::SplitString(Setting(kPageDomainsVariable, kDefaultPageDomains), ',',
                         base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY))
    domains.push_back(base::ToLowerASCII(domain));
  return domains;
}

std::string NpapiPluginDomain() {
  return Setting(kNpapiPluginDomainVariable, kDefaultNpapiPluginDomain);
}

std::string DisplayName() { return Setting(kDisplayNameVariable, kDefaultDisplayName); }

}  // namespace launcher
