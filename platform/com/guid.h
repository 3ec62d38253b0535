// GUIDs: interface and class identifiers, media types, property sets. The values are the
// system's own wherever callers or stored data depend on them.
#ifndef PLATFORM_COM_GUID_H_
#define PLATFORM_COM_GUID_H_

#include <string>

#include "platform/winstub/win_types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCGUID = const GUID*;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace com {

// The registry form: "{0C3D3C51-6B05-4D9C-8A2E-1F44A5A0E3F2}", upper-case hexadecimal.
std::string GuidToString(const GUID& guid);

}  // namespace com

#endif  // PLATFORM_COM_GUID_H_
