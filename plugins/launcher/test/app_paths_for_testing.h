// The App Paths value the launcher reads the service's path from, set by a test (in the
// registry of its own test folders).
#ifndef PLUGINS_LAUNCHER_TEST_APP_PATHS_FOR_TESTING_H_
#define PLUGINS_LAUNCHER_TEST_APP_PATHS_FOR_TESTING_H_

#include <string>

#include "gtest/gtest.h"
#include "platform/winstub/win32.h"

namespace launcher {

// An empty text removes the key.
inline void SetServicePathForTesting(const std::string& path) {
  const WCHAR* key_name = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe";
  if (path.empty()) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_name);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::u16string units(path.begin(), path.end());
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(units.c_str()),
                           static_cast<DWORD>((units.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_TEST_APP_PATHS_FOR_TESTING_H_
