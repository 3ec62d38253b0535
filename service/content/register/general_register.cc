/*
 * Sets or clears the zone map entry of each configured domain. The target path plays no part: the
 * policy keeps its base's empty source and target, so InstallPolicy goes straight to registering.
 */
#include "service/content/register/general_register.h"

#include <cstdlib>
#include <utility>

#include "base/strings/string_split.h"
#include "service/content/deployment_defaults.h"
#include "service/content/register/zone_map.h"

namespace content {

GeneralRegister::GeneralRegister(std::vector<std::string> domains)
    : domains_(std::move(domains)) {}

void GeneralRegister::Register(const base::FilePath& /*target*/) {
  for (const std::string& domain : domains_) SetZoneMapDomain(domain, true);
}

void GeneralRegister::Unregister(const base::FilePath& /*target*/) {
  for (const std::string& domain : domains_) SetZoneMapDomain(domain, false);
}

std::vector<std::string> ConfiguredPageDomains() {
  const char* value = std::getenv("SORVETIL_PAGE_DOMAINS");
  // An empty variable falls back to the default list, while one holding just commas or blanks
  // yields no domains.
  return base::SplitString(value && *value ? value : kDefaultPageDomains, ',',
                           base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
}

}  // namespace content
