// A container's reading of a class's type information: which interface the coclass names as
// its default interface or its default source, and a type's GUID.
#ifndef PLATFORM_COM_CLASS_INFORMATION_H_
#define PLATFORM_COM_CLASS_INFORMATION_H_

#include "platform/com/type_information.h"

namespace com {

// The type information of the interface that `coclass` names with exactly `flags` of
// IMPLTYPEFLAG_FDEFAULT and IMPLTYPEFLAG_FSOURCE: FDEFAULT for the default interface,
// FDEFAULT | FSOURCE for the default source (event) interface. TYPE_E_ELEMENTNOTFOUND when it
// names none so.
HRESULT FindImplementedInterface(ITypeInfo* coclass, INT flags, ITypeInfo** found);

// The GUID of the type that `info` describes.
HRESULT TypeGuidOf(ITypeInfo* info, GUID* guid);

}  // namespace com

#endif  // PLATFORM_COM_CLASS_INFORMATION_H_
