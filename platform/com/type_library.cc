/*
 * Writes a type library's registry entries and takes them away again. Registration puts the
 * library under TypeLib by id and version, then gives each type that is not a coclass an Interface
 * key that names its marshaller and points back to the library. Removal builds the same key paths
 * from the same description, so a change to a path or to the version's format has to be made for
 * both. Neither function undoes its work when a step fails.
 */
#include "platform/com/type_library.h"

#include <cstdio>

namespace com {

namespace {

// {00020420-0000-0000-C000-000000000046}: the dispatch marshaller.
constexpr CLSID kDispatchMarshaller = {0x00020420, 0x0000, 0x0000,
                                       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020424-0000-0000-C000-000000000046}: the automation (type-library) marshaller.
constexpr CLSID kAutomationMarshaller = {0x00020424, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Widens char by char, which is right for ASCII only; the callers pass hexadecimal digits and a
// dot.
std::u16string Ascii(const char* text) {
  std::u16string wide;
  for (; *text; ++text) wide.push_back(static_cast<char16_t>(*text));
  return wide;
}

std::u16string VersionOf(const TypeLibraryDescription& library) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x.%x", library.major_version, library.minor_version);
  return Ascii(text);
}

// No prefix and no leading zeros: US English, 0x409, gives the key "409".
std::u16string HexOf(LCID locale) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(locale));
  return Ascii(text);
}

// Takes either kind of slash and drops the last one: "C:\app\calls.dll" gives "C:\app". A path
// without a slash gives an empty text.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

HRESULT RegisterTypeLibrary(const TypeLibraryDescription& library,
                            const std::u16string& module_path, RegistrationScope scope) {
  const RegistryPlace classes = ClassesRootOf(scope);
  const std::u16string libid = GuidToString16(library.libid);
  const std::u16string version = VersionOf(library);
  const std::u16string version_key = u"TypeLib\\" + libid + u"\\" + version;
  const std::u16string name = library.name;
  const std::u16string flags = u"0";
  const std::u16string help_folder = FolderOf(module_path);
  HRESULT hr = WriteRegistryKey(classes, version_key, nullptr, &name);
  if (SUCCEEDED(hr))
    hr = WriteRegistryKey(classes, version_key + u"\\" + HexOf(library.locale) + u"\\win64",
                          nullptr, &module_path);
  if (SUCCEEDED(hr)) hr = WriteRegistryKey(classes, version_key + u"\\FLAGS", nullptr, &flags);
  if (SUCCEEDED(hr))
    hr = WriteRegistryKey(classes, version_key + u"\\HELPDIR", nullptr, &help_folder);
  for (const TypeLibraryType& item : library.types) {
    // Also catches a failure from the library's own keys above. The first error ends the work, and
    // the keys written so far stay.
    if (FAILED(hr)) break;
    if (item.kind == TypeKind::kCoclass) continue;
    const std::u16string key = u"Interface\\" + GuidToString16(item.guid);
    const std::u16string interface_name = item.name;
    // A pure dispinterface (an event interface) is marshalled by the dispatch marshaller, a
    // dual interface by the automation one.
    const std::u16string marshaller = GuidToString16(
        item.kind == TypeKind::kDispinterface ? kDispatchMarshaller : kAutomationMarshaller);
    hr = WriteRegistryKey(classes, key, nullptr, &interface_name);
    if (SUCCEEDED(hr)) hr = WriteRegistryKey(classes, key + u"\\ProxyStubClsid", nullptr, &marshaller);
    if (SUCCEEDED(hr))
      hr = WriteRegistryKey(classes, key + u"\\ProxyStubClsid32", nullptr, &marshaller);
    if (SUCCEEDED(hr)) hr = WriteRegistryKey(classes, key + u"\\TypeLib", nullptr, &libid);
    // A named value in the key written just before; together they say which version of the library
    // describes the interface.
    if (SUCCEEDED(hr)) hr = WriteRegistryKey(classes, key + u"\\TypeLib", u"Version", &version);
  }
  return hr;
}

HRESULT UnregisterTypeLibrary(const TypeLibraryDescription& library, RegistrationScope scope) {
  const RegistryPlace classes = ClassesRootOf(scope);
  const std::u16string library_key = u"TypeLib\\" + GuidToString16(library.libid);
  HRESULT hr = DeleteRegistryTree(classes, library_key + u"\\" + VersionOf(library));
  for (const TypeLibraryType& item : library.types) {
    if (item.kind == TypeKind::kCoclass) continue;
    const HRESULT removed =
        DeleteRegistryTree(classes, u"Interface\\" + GuidToString16(item.guid));
    // Keeps the first error but goes on, so one key that cannot be removed does not leave the
    // others behind.
    if (SUCCEEDED(hr)) hr = removed;
  }
  // From the inside out, as a parent can only become empty after its child has gone. Another
  // version of the library or another program's entries keep a key in place, which is no error, so
  // the results are not looked at.
  DeleteRegistryKeyWithoutSubkeys(classes, library_key);
  DeleteRegistryKeyWithoutSubkeys(classes, u"TypeLib");
  DeleteRegistryKeyWithoutSubkeys(classes, u"Interface");
  return hr;
}

}  // namespace com
