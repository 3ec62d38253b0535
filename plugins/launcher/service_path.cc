#include "plugins/launcher/service_path.h"

#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"

namespace launcher {

namespace {

constexpr WCHAR kAppPathsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe";
// A Windows path with its terminating zero.
constexpr DWORD kPathUnits = 260;

}  // namespace

std::string ReadServicePath() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::string();
  WCHAR buffer[kPathUnits];
  DWORD type = REG_NONE;
  DWORD size = sizeof(buffer);
  LONG result =
      RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  const size_t units = size / sizeof(WCHAR);
  if (units == 0 || buffer[units - 1] != 0) return std::string();
  // The path is the text up to its first zero, as the system reads such a value.
  std::u16string path(buffer);
  return base::UTF16ToUTF8(path);
}

}  // namespace launcher
