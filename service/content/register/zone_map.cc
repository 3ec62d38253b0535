/*
 * Writes or deletes one domain's key below the per-user zone map. Adding creates missing keys on
 * the way, while removing needs the zone map to exist already.
 */
#include "service/content/register/zone_map.h"

#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"

namespace content {

namespace {

constexpr DWORD kLocalIntranetZone = 1;

}  // namespace

bool SetZoneMapDomain(const std::string& domain, bool add) {
  // A domain names one key right below the zone map, never the zone map itself or a deeper
  // key.
  if (domain.empty() || domain.find('\\') != std::string::npos) return false;
  const std::u16string domain_key = base::UTF8ToUTF16(domain);
  HKEY key = nullptr;
  if (add) {
    const std::u16string path = std::u16string(kZoneMapDomainsKey) + u"\\" + domain_key;
    // Opens the key if it exists already, so adding a domain twice just rewrites the same value.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const LONG written = RegSetValueExW(key, u"*", 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&kLocalIntranetZone),
                                        sizeof(kLocalIntranetZone));
    // Closed before the result is looked at, so a failed write leaks no handle.
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
  }
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kZoneMapDomainsKey, 0, KEY_READ | KEY_WRITE, &key) !=
      ERROR_SUCCESS)
    return false;
  // The result is not looked at, so removing a domain that has no key still returns true.
  RegDeleteTreeW(key, domain_key.c_str());
  RegCloseKey(key);
  return true;
}

}  // namespace content
