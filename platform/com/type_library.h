// Registration of a type library: what the system's type-library registration writes for a
// library and its interfaces, from a description compiled into the module that holds them.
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

#include <cstddef>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/registry_text.h"
#include "platform/com/thread_locale.h"

namespace com {

struct TypeLibraryInterface {
  IID iid;
  const char16_t* name;
  // A pure dispinterface (an event interface) is marshalled by the dispatch marshaller, a dual
  // interface by the automation one.
  bool dispinterface;
};

struct TypeLibraryDescription {
  GUID libid;
  WORD major_version;
  WORD minor_version;
  LCID locale;
  const char16_t* name;
  const TypeLibraryInterface* interfaces;
  std::size_t interface_count;
};

// Writes the library's keys, then each interface's; stops at the first failure and answers it
// (what was written before stays: the caller undoes a failed registration).
HRESULT RegisterTypeLibrary(const TypeLibraryDescription& library,
                            const std::u16string& module_path, RegistrationScope scope);
// Removes the keys of the library's version and of its interfaces; the library's key and the
// TypeLib and Interface keys go too once nothing is left in them.
HRESULT UnregisterTypeLibrary(const TypeLibraryDescription& library, RegistrationScope scope);

}  // namespace com

#endif  // PLATFORM_COM_TYPE_LIBRARY_H_
