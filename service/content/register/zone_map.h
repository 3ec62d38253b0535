// The browser's local-intranet zone entries for the service's page domains.
#ifndef SERVICE_CONTENT_REGISTER_ZONE_MAP_H_
#define SERVICE_CONTENT_REGISTER_ZONE_MAP_H_

#include <string>

namespace content {

// HKEY_CURRENT_USER, below which each domain is a key whose REG_DWORD "*" = 1 puts it into
// the local-intranet zone for every scheme.
inline constexpr char16_t kZoneMapDomainsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";

// Adding: true when the value was written. Removing: deletes the domain's key with all below
// it; true when the zone-map key could be opened. False for an empty domain or one holding a
// backslash, which would name another key.
bool SetZoneMapDomain(const std::string& domain, bool add);

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_ZONE_MAP_H_
