// A type library as the module that holds it describes it, compiled in: the library, its
// types, and each type's functions with their DISPIDs, parameter names and kinds. The
// registration of the library and the type information objects a container reads are both
// made from this one description, so they cannot disagree with each other or with the table.
#ifndef PLATFORM_COM_TYPE_DESCRIPTION_H_
#define PLATFORM_COM_TYPE_DESCRIPTION_H_

#include <cstddef>
#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/thread_locale.h"
#include "platform/com/variant.h"

namespace com {

// The automation kinds of parameters: VT_BSTR, VT_I4, VT_R8 and VT_BOOL.
enum class ParamKind { kText, kLong, kDouble, kBool };

inline constexpr std::size_t kMaxFunctionParams = 4;

constexpr VARTYPE VariantTypeOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
      return VT_BSTR;
    case ParamKind::kLong:
      return VT_I4;
    case ParamKind::kDouble:
      return VT_R8;
    case ParamKind::kBool:
      return VT_BOOL;
  }
  return VT_EMPTY;
}

struct TypeLibraryParam {
  const char16_t* name;
  ParamKind kind;
};

// A function of an interface; it answers an HRESULT.
struct TypeLibraryFunction {
  const char16_t* name;
  DISPID id;
  std::size_t param_count;
  TypeLibraryParam params[kMaxFunctionParams];
  // The name of an [out, retval] BSTR* after the parameters; null when there is none.
  const char16_t* text_result;
};

enum class TypeKind {
  // Functions called only through IDispatch::Invoke (an event interface).
  kDispinterface,
  // Functions callable through IDispatch and from the interface's function table, where they
  // follow the seven of IDispatch in the order of the description.
  kDualInterface,
  // A class and the interfaces it names.
  kCoclass,
};

// An interface a coclass names, with its IMPLTYPEFLAG_* flags.
struct TypeLibraryImplemented {
  IID iid;
  int flags;
};

struct TypeLibraryType {
  TypeKind kind;
  GUID guid;
  const char16_t* name;
  // Null when the type has none.
  const char16_t* help_string;
  // TYPEFLAG_*.
  WORD flags;
  std::span<const TypeLibraryFunction> functions;
  // A coclass's interfaces, each of them a type of the same library.
  std::span<const TypeLibraryImplemented> implemented;
};

struct TypeLibraryDescription {
  GUID libid;
  WORD major_version;
  WORD minor_version;
  LCID locale;
  const char16_t* name;
  std::span<const TypeLibraryType> types;
};

}  // namespace com

#endif  // PLATFORM_COM_TYPE_DESCRIPTION_H_
