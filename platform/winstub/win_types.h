#ifndef PLATFORM_WINSTUB_WIN_TYPES_H_
#define PLATFORM_WINSTUB_WIN_TYPES_H_

// The Win32 scalar and handle types that our code uses, with the sizes it relies on. Text is
// UTF-16 in char16_t, never wchar_t (which is 32 bits here).

#include <cstdint>

#define WINAPI
#define CALLBACK

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using PDWORD_PTR = DWORD_PTR*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using REGSAM = DWORD;

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using PVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;

struct HWND__;
struct HINSTANCE__;
struct HMENU__;
struct HICON__;
struct HBRUSH__;
struct HKEY__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HBRUSH = HBRUSH__*;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using HANDLE = void*;
using PHANDLE = HANDLE*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A rectangle in a window's or device's coordinates: left and top inside, right and bottom
// just outside.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;

  bool operator==(const RECT& other) const = default;
};

#endif  // PLATFORM_WINSTUB_WIN_TYPES_H_
