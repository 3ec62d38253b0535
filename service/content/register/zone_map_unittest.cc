/*
 * Checks SetZoneMapDomain both by its return value and by reading the registry back through
 * ZoneValue. Each test sets up ScopedTestFolders before touching the registry, and the first one
 * relies on starting without a zone map.
 */
#include "service/content/register/zone_map.h"

#include <cstring>

#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/win32.h"

namespace content {
namespace {

// The domain's "*" value: its type and number; type REG_NONE when it is not there.
std::pair<DWORD, DWORD> ZoneValue(const std::u16string& domain) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kZoneMapDomainsKey) + u"\\" + domain;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {REG_NONE, 0};
  // Stays REG_NONE if the key exists without a "*" value, so a missing key and a missing value
  // look alike to the caller.
  DWORD type = REG_NONE;
  DWORD value = 0;
  // Goes in as the buffer's capacity and comes back as the number of bytes stored; four are enough
  // for a REG_DWORD.
  DWORD size = sizeof(value);
  RegQueryValueExW(key, u"*", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return {type, value};
}

TEST(ZoneMapTest, DomainsAreAddedAsLocalIntranetAndRemovedWithTheirKeys) {
  winstub::ScopedTestFolders folders;
  // Nothing has been added yet, so opening the zone-map key fails, the one way that removing a
  // valid name returns false.
  EXPECT_FALSE(SetZoneMapDomain("sorvetil.local", false)) << "no zone map yet";
  ASSERT_TRUE(SetZoneMapDomain("sorvetil.local", true));
  ASSERT_TRUE(SetZoneMapDomain("sorvetil.test", true));
  ASSERT_TRUE(SetZoneMapDomain("sorvetil.local", true)) << "adding twice is harmless";
  EXPECT_EQ(ZoneValue(u"sorvetil.local"), std::make_pair(REG_DWORD, DWORD{1}));
  EXPECT_EQ(ZoneValue(u"sorvetil.test"), std::make_pair(REG_DWORD, DWORD{1}));

  // A subkey the browser wrote below the domain goes with it.
  HKEY sub = nullptr;
  const std::u16string below = std::u16string(kZoneMapDomainsKey) + u"\\sorvetil.local\\www";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, below.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  // The whole tree has to go: a plain key deletion fails on a key that still has subkeys.
  EXPECT_TRUE(SetZoneMapDomain("sorvetil.local", false));
  EXPECT_EQ(ZoneValue(u"sorvetil.local").first, REG_NONE);
  EXPECT_EQ(ZoneValue(u"sorvetil.local\\www").first, REG_NONE);
  EXPECT_EQ(ZoneValue(u"sorvetil.test").second, 1u) << "the other domain stays";
}

TEST(ZoneMapTest, ADomainNeverNamesAnotherKey) {
  winstub::ScopedTestFolders folders;
  ASSERT_TRUE(SetZoneMapDomain("sorvetil.test", true));
  // The empty name would give a path that ends at the zone map itself; the other two hold a
  // backslash. Adding and removing must both refuse them before touching the registry.
  for (const char* domain : {"", "a\\b", "..\\..\\Policies"}) {
    SCOPED_TRACE(domain);
    EXPECT_FALSE(SetZoneMapDomain(domain, true));
    EXPECT_FALSE(SetZoneMapDomain(domain, false));
  }
  EXPECT_EQ(ZoneValue(u"sorvetil.test").second, 1u) << "an empty domain removes nothing";
  EXPECT_EQ(ZoneValue(u"a").first, REG_NONE);
}

}  // namespace
}  // namespace content
