// A type library compiled into the module that holds it (type_description.h): its
// registration, as the system's type-library registration writes it, and the type library
// object a container reads it through.
//
//   TypeLib\{libid}\<major.minor>             = library name
//   TypeLib\{libid}\<major.minor>\<lcid>\win64 = module path        (lcid in hexadecimal)
//   TypeLib\{libid}\<major.minor>\FLAGS       = "0"
//   TypeLib\{libid}\<major.minor>\HELPDIR     = the module's folder
//   Interface\{iid}                           = interface name
//   Interface\{iid}\ProxyStubClsid, ...32     = the automation marshaller of its kind
//   Interface\{iid}\TypeLib                   = {libid}, value "Version" = <major.minor>
#ifndef PLATFORM_COM_TYPE_LIBRARY_H_
#define PLATFORM_COM_TYPE_LIBRARY_H_

#include <string>

#include "platform/com/hresult.h"
#include "platform/com/registry_text.h"
#include "platform/com/type_description.h"
#include "platform/com/type_information.h"

namespace com {

// Writes the library's keys, then each interface's (a coclass has none here: the class's own
// script registers it); stops at the first failure and answers it (what was written before
// stays: the caller undoes a failed registration).
HRESULT RegisterTypeLibrary(const TypeLibraryDescription& library,
                            const std::u16string& module_path, RegistrationScope scope);
// Removes the keys of the library's version and of its interfaces; the library's key and the
// TypeLib and Interface keys go too once nothing is left in them.
HRESULT UnregisterTypeLibrary(const TypeLibraryDescription& library, RegistrationScope scope);

// The library's type library object, from a copy of the description that the objects keep
// for themselves: they stay valid after the module that holds the description has gone.
// Its types are in the description's order; a type a coclass names that the library does not
// hold makes the description unusable (TYPE_E_ELEMENTNOTFOUND). E_INVALIDARG for a null
// `loaded`.
HRESULT LoadTypeLibrary(const TypeLibraryDescription& library, ITypeLib** loaded);

}  // namespace com

#endif  // PLATFORM_COM_TYPE_LIBRARY_H_
