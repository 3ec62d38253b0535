#ifndef PLATFORM_WINSTUB_REGISTRY_API_H_
#define PLATFORM_WINSTUB_REGISTRY_API_H_

// The registry, kept in files (see registry_store.h). HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// are the roots; values of any type are kept as their bytes. The calls return the error code,
// as on Windows, and leave the last error alone.

#include "platform/winstub/win_types.h"

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

LONG RegCreateKeyExW(HKEY key,
                     LPCWSTR sub_key,
                     DWORD reserved,
                     LPWSTR key_class,
                     DWORD options,
                     REGSAM desired,
                     LPSECURITY_ATTRIBUTES attributes,
                     PHKEY result,
                     LPDWORD disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegCloseKey(HKEY key);
// Needs KEY_SET_VALUE on the handle.
LONG RegSetValueExW(HKEY key,
                    LPCWSTR value_name,
                    DWORD reserved,
                    DWORD type,
                    const BYTE* data,
                    DWORD data_size);
// Needs KEY_QUERY_VALUE. With a null `data` only the size is told; a buffer too small gives
// ERROR_MORE_DATA with the needed size in `*data_size`.
LONG RegQueryValueExW(HKEY key,
                      LPCWSTR value_name,
                      LPDWORD reserved,
                      LPDWORD type,
                      LPBYTE data,
                      LPDWORD data_size);
LONG RegDeleteValueW(HKEY key, LPCWSTR value_name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED for one with subkeys).
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// Deletes the subkey with everything below it; a null subkey empties `key` itself.
LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key);

inline constexpr auto& RegCreateKeyEx = RegCreateKeyExW;
inline constexpr auto& RegOpenKeyEx = RegOpenKeyExW;
inline constexpr auto& RegSetValueEx = RegSetValueExW;
inline constexpr auto& RegQueryValueEx = RegQueryValueExW;
inline constexpr auto& RegDeleteValue = RegDeleteValueW;
inline constexpr auto& RegDeleteKey = RegDeleteKeyW;
inline constexpr auto& RegDeleteTree = RegDeleteTreeW;

#endif  // PLATFORM_WINSTUB_REGISTRY_API_H_
