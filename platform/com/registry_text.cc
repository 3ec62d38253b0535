/*
 * Joins a place's path and a relative key into one subkey string, hands it with the place's root
 * handle to the registry API and turns Win32 codes into HRESULTs. The one key handle opened here
 * is closed within the same call.
 */
#include "platform/com/registry_text.h"

#include "platform/winstub/win_errors.h"

namespace com {

namespace {

// Avoids a leading or trailing backslash when either side is empty: `Software\Classes` and `CLSID`
// give `Software\Classes\CLSID`, while an empty key gives the place itself.
std::u16string Join(const RegistryPlace& place, const std::u16string& key) {
  if (key.empty()) return place.path;
  if (place.path.empty()) return key;
  return place.path + u"\\" + key;
}

}  // namespace

RegistryPlace ClassesRootOf(RegistrationScope scope) {
  return {scope == RegistrationScope::kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
          u"Software\\Classes"};
}

std::u16string GuidToString16(const GUID& guid) {
  const std::string text = GuidToString(guid);
  // A GUID's text is plain ASCII, so widening char by char yields correct UTF-16.
  return std::u16string(text.begin(), text.end());
}

HRESULT WriteRegistryKey(const RegistryPlace& place, const std::u16string& key,
                         const char16_t* name, const std::u16string* value) {
  HKEY opened = nullptr;
  LONG rc = RegCreateKeyExW(place.root, Join(place, key).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &opened,
                            nullptr);
  if (rc != ERROR_SUCCESS) return HresultFromWin32(static_cast<std::uint32_t>(rc));
  if (value) {
    // The size is in bytes and counts the terminating null: a three-character text is stored as 8
    // bytes.
    rc = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                        static_cast<DWORD>((value->size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(opened);
  return HresultFromWin32(static_cast<std::uint32_t>(rc));
}

HRESULT DeleteRegistryTree(const RegistryPlace& place, const std::u16string& key) {
  const LONG rc = RegDeleteTreeW(place.root, Join(place, key).c_str());
  // A missing key counts as success, so unregistering twice does not fail.
  if (rc == ERROR_SUCCESS || rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return S_OK;
  return HresultFromWin32(static_cast<std::uint32_t>(rc));
}

bool DeleteRegistryKeyWithoutSubkeys(const RegistryPlace& place, const std::u16string& key) {
  return RegDeleteKeyW(place.root, Join(place, key).c_str()) == ERROR_SUCCESS;
}

}  // namespace com
