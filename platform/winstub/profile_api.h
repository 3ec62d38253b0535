#ifndef PLATFORM_WINSTUB_PROFILE_API_H_
#define PLATFORM_WINSTUB_PROFILE_API_H_

// Private-profile reads of an initialisation file. The file is read as UTF-8 (see
// ini_reader.h for how it is read); the path is taken as it is, a Linux path. Each call reads
// the file anew, as PrivateProfileFile does (a regular file only, at most its limit); a reader
// of several keys reads once through a PrivateProfileFile of its own.
//
// Only reads of one key in one section are carried: a null section or key (the platform's
// listing of section or key names) answers an empty text with ERROR_INVALID_PARAMETER.

#include "platform/winstub/win_types.h"

// Copies the value of `key` in `section`, or `default_value` (null: "") without its trailing
// blanks when the file or the key is missing, into `buffer` and answers the number of UTF-16
// units copied before the terminating NUL. A value longer than `size` - 1 units is cut there,
// or one unit earlier where the cut would split a surrogate pair (ERROR_MORE_DATA). Last error:
// ERROR_SUCCESS when the key was found, ERROR_FILE_NOT_FOUND when the default was used.
DWORD GetPrivateProfileStringW(LPCWSTR section,
                               LPCWSTR key,
                               LPCWSTR default_value,
                               LPWSTR buffer,
                               DWORD size,
                               LPCWSTR file_name);

// The leading decimal number of the value ("12ab" gives 12, "abc" 0, "-3" the unsigned form of
// -3, wrapping modulo 2^32 as the platform does); `default_value` when the file or the key is
// missing or the value is empty.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int default_value, LPCWSTR file_name);

inline constexpr auto& GetPrivateProfileString = GetPrivateProfileStringW;
inline constexpr auto& GetPrivateProfileInt = GetPrivateProfileIntW;

#endif  // PLATFORM_WINSTUB_PROFILE_API_H_
