/*
 * Checks both sides of the path length limit against the registry, then removal. The order
 * matters: the refused calls come first, while no key exists yet.
 */
#include "plugins/npapi/plugin_registration.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/winstub/win32.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace npapi {
namespace {

bool KeyExists(const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

TEST(PluginRegistrationTest, PathLengthLimitWritesNothingBeyondIt) {
  service_harness::ScopedServiceFolders folders;
  const std::u16string plugin = std::u16string(kPluginsKey) + u"\\" + PluginId();
  EXPECT_EQ(PluginId(), u"@sorvetil.local/nplive");
  // The slash and 259 letters make 260 characters, one over the limit.
  EXPECT_FALSE(InstallPlugin(u"/" + std::u16string(kMaxModulePath, u'p')));
  EXPECT_FALSE(InstallPlugin(u""));
  EXPECT_FALSE(KeyExists(plugin));
  // Even the parent key is absent, which shows that the refusal came before any key was created.
  EXPECT_FALSE(KeyExists(kPluginsKey));
  // 1 + 258 = 259 characters, the longest path accepted.
  EXPECT_TRUE(InstallPlugin(u"/" + std::u16string(kMaxModulePath - 1, u'p')));
  EXPECT_TRUE(KeyExists(plugin + u"\\MimeTypes\\application/dravu-zazo_dodazeva"));
  UnInstallPlugin();
  EXPECT_FALSE(KeyExists(plugin));
}

}  // namespace
}  // namespace npapi
