// A type library held in memory of its own: a copy of a compiled-in description
// (type_description.h), which a type library object and its type information objects share.
// It is never changed once made, so any thread may read it.
#ifndef PLATFORM_COM_LOADED_TYPE_LIBRARY_H_
#define PLATFORM_COM_LOADED_TYPE_LIBRARY_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/type_description.h"

namespace com {

struct LoadedFunction {
  std::u16string name;
  DISPID id = 0;
  std::vector<std::u16string> param_names;
  std::vector<ParamKind> param_kinds;
  bool returns_text = false;
  std::u16string text_result_name;
};

struct LoadedImplemented {
  std::size_t type_index = 0;  // in the library
  int flags = 0;
};

struct LoadedType {
  TypeKind kind = TypeKind::kDispinterface;
  GUID guid = GUID_NULL;
  std::u16string name;
  std::optional<std::u16string> help_string;
  WORD flags = 0;
  std::vector<LoadedFunction> functions;
  std::vector<LoadedImplemented> implemented;

  // The index of the function of `id`, or nothing.
  std::optional<std::size_t> FunctionOf(DISPID id) const;
  // The function called `name`, found as automation finds names: without regard to ASCII
  // case. Null when there is none.
  const LoadedFunction* FunctionNamed(const char16_t* name) const;
};

struct LoadedTypeLibrary {
  GUID libid = GUID_NULL;
  WORD major_version = 0;
  WORD minor_version = 0;
  LCID locale = 0;
  std::u16string name;
  std::vector<LoadedType> types;

  // Null when a coclass names an interface the library does not hold.
  static std::shared_ptr<const LoadedTypeLibrary> Copy(const TypeLibraryDescription& library);

  std::optional<std::size_t> TypeOf(REFGUID guid) const;
};

// Whether two names are one for automation: equal but for ASCII case.
bool IsSameAutomationName(const char16_t* a, const char16_t* b);

}  // namespace com

#endif  // PLATFORM_COM_LOADED_TYPE_LIBRARY_H_
