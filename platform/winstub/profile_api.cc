/*
 * Answers each call through a temporary PrivateProfileFile, which reads the file, gives one value
 * and is gone when the statement ends, so nothing is cached between calls.
 */
#include "platform/winstub/profile_api.h"

#include "platform/winstub/private_profile_file.h"

DWORD GetPrivateProfileStringW(LPCWSTR section,
                               LPCWSTR key,
                               LPCWSTR default_value,
                               LPWSTR buffer,
                               DWORD size,
                               LPCWSTR file_name) {
  return winstub::PrivateProfileFile(file_name).GetString(section, key, default_value, buffer,
                                                          size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int default_value, LPCWSTR file_name) {
  return winstub::PrivateProfileFile(file_name).GetInt(section, key, default_value);
}
