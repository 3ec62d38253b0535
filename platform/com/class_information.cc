/*
 * Reads type information through ITypeInfo, giving back each TYPEATTR it obtains.
 */
#include "platform/com/class_information.h"

namespace com {

HRESULT FindImplementedInterface(ITypeInfo* coclass, INT flags, ITypeInfo** found) {
  if (!coclass || !found) return E_INVALIDARG;
  *found = nullptr;
  TYPEATTR* attributes = nullptr;
  HRESULT hr = coclass->GetTypeAttr(&attributes);
  if (FAILED(hr)) return hr;
  // Copied out first, because the attributes may not be read after their release.
  const UINT count = attributes->cImplTypes;
  coclass->ReleaseTypeAttr(attributes);
  // Flags outside these two are ignored, but both must match: a source that is not the default
  // does not answer a search for the default source.
  constexpr INT kRoles = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  for (UINT i = 0; i < count; ++i) {
    INT implemented = 0;
    if (FAILED(coclass->GetImplTypeFlags(i, &implemented)) || (implemented & kRoles) != flags)
      continue;
    HREFTYPE referenced = 0;
    hr = coclass->GetRefTypeOfImplType(i, &referenced);
    // The first match decides; a failure here ends the search.
    return FAILED(hr) ? hr : coclass->GetRefTypeInfo(referenced, found);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeGuidOf(ITypeInfo* info, GUID* guid) {
  if (!info || !guid) return E_INVALIDARG;
  TYPEATTR* attributes = nullptr;
  const HRESULT hr = info->GetTypeAttr(&attributes);
  if (FAILED(hr)) return hr;
  *guid = attributes->guid;
  info->ReleaseTypeAttr(attributes);
  return S_OK;
}

}  // namespace com
