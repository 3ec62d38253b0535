/*
 * Stores raw bytes as the App Paths default value and checks what ReadServicePath makes of them.
 * Each test opens its own ScopedTestFolders before touching the registry, which is why the first
 * check can expect no key at all. A refused value and a missing one look alike to the caller: both
 * give an empty string.
 */
#include "plugins/launcher/service_path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/win32.h"

namespace launcher {
namespace {

// Has to match the key text in service_path.cc, which is private to that file; otherwise the cases
// would write where the reader does not look.
constexpr WCHAR kKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe";

// Sets the default value of the App Paths key to these bytes, as an installer might.
void SetDefaultValue(DWORD type, const std::vector<BYTE>& bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The null name selects the default value, and the byte count is passed as given, so a missing
  // zero or half a unit reaches the reader.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::vector<BYTE> Units(const std::u16string& text, bool with_zero) {
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                          reinterpret_cast<const BYTE*>(text.data() + text.size()));
  if (with_zero) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(ReadServicePathTest, TakesOnlyAWholeTextValueThatFits) {
  winstub::ScopedTestFolders folders;
  EXPECT_EQ(ReadServicePath(), "") << "no key";

  const std::u16string p259 = u"/" + std::u16string(258, u'x');
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    std::string path;
  };
  // The reader's buffer holds 260 units: 259 and the zero fill its 520 bytes exactly, and one unit
  // more makes the query fail. Five bytes count as two whole units, the second being 'a', so no
  // zero ends them. The explicit length 12 keeps the zero inside the last text.
  const Case cases[] = {
      {"REG_SZ", REG_SZ, Units(u"/opt/Dravu/Sorvetil/tovani", true), "/opt/Dravu/Sorvetil/tovani"},
      {"REG_SZ in UTF-16 beyond ASCII", REG_SZ, Units(u"/opt/直播/tovani", true), "/opt/直播/tovani"},
      {"REG_EXPAND_SZ unexpanded", REG_EXPAND_SZ, Units(u"%ProgramFiles%\\Dravu\\tovani.exe", true),
       "%ProgramFiles%\\Dravu\\tovani.exe"},
      {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}, ""},
      {"REG_BINARY holding a path", REG_BINARY, Units(u"/opt/tovani", true), ""},
      {"259 units and the zero", REG_SZ, Units(p259, true), std::string(p259.begin(), p259.end())},
      {"260 units and the zero", REG_SZ, Units(p259 + u"y", true), ""},
      {"no terminating zero", REG_SZ, Units(u"/opt/tovani", false), ""},
      {"empty", REG_SZ, {}, ""},
      {"only the zero", REG_SZ, {0, 0}, ""},
      {"an odd byte count", REG_SZ, {'/', 0, 'a', 0, 0}, ""},
      {"cut at its first zero", REG_SZ, Units(std::u16string(u"/opt/a\0/evil", 12), true), "/opt/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDefaultValue(c.type, c.bytes);
    EXPECT_EQ(ReadServicePath(), c.path);
  }
}

// Here the key opens and the query fails instead, since a value named "Path" does not stand in for
// the unnamed one.
TEST(ReadServicePathTest, AKeyWithoutItsDefaultValueGivesNoPath) {
  winstub::ScopedTestFolders folders;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::vector<BYTE> named = Units(u"/opt/tovani", true);
  ASSERT_EQ(RegSetValueExW(key, u"Path", 0, REG_SZ, named.data(), static_cast<DWORD>(named.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ReadServicePath(), "");
}

}  // namespace
}  // namespace launcher
