/*
 * Turns a compiled-in type library description into a copy that owns its strings and lists, and
 * finds types and functions in it. The copy takes two passes: the first copies the types with
 * their functions, the second turns the interface GUIDs they name into indexes, which needs the
 * finished list. Lookups go through a list in order, so the first match wins.
 */
#include "platform/com/loaded_type_library.h"

namespace com {

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// The name and kind lists grow together, so one index serves both. Parameters past
// kMaxFunctionParams are left out.
LoadedFunction CopyFunction(const TypeLibraryFunction& function) {
  LoadedFunction copy;
  copy.name = function.name;
  copy.id = function.id;
  for (std::size_t i = 0; i < function.param_count && i < kMaxFunctionParams; ++i) {
    copy.param_names.emplace_back(function.params[i].name);
    copy.param_kinds.push_back(function.params[i].kind);
  }
  copy.returns_text = function.text_result != nullptr;
  if (copy.returns_text) copy.text_result_name = function.text_result;
  return copy;
}

}  // namespace

bool IsSameAutomationName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  // At least one name has ended here, so this holds only when both have: "Item" against "Items"
  // compares 0 with 's'.
  return *a == *b;
}

std::optional<std::size_t> LoadedType::FunctionOf(DISPID id) const {
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (functions[i].id == id) return i;
  }
  return std::nullopt;
}

const LoadedFunction* LoadedType::FunctionNamed(const char16_t* wanted) const {
  for (const LoadedFunction& function : functions) {
    if (IsSameAutomationName(wanted, function.name.c_str())) return &function;
  }
  return nullptr;
}

// static
std::shared_ptr<const LoadedTypeLibrary> LoadedTypeLibrary::Copy(
    const TypeLibraryDescription& library) {
  auto copy = std::make_shared<LoadedTypeLibrary>();
  copy->libid = library.libid;
  copy->major_version = library.major_version;
  copy->minor_version = library.minor_version;
  copy->locale = library.locale;
  copy->name = library.name;
  for (const TypeLibraryType& type : library.types) {
    LoadedType& loaded = copy->types.emplace_back();
    loaded.kind = type.kind;
    loaded.guid = type.guid;
    loaded.name = type.name;
    // A null help string leaves the optional empty, which stays distinct from a help string of no
    // characters.
    if (type.help_string) loaded.help_string = type.help_string;
    loaded.flags = type.flags;
    for (const TypeLibraryFunction& function : type.functions)
      loaded.functions.push_back(CopyFunction(function));
  }
  // The interfaces a coclass names, once every type is known.
  for (std::size_t t = 0; t < library.types.size(); ++t) {
    for (const TypeLibraryImplemented& implemented : library.types[t].implemented) {
      const std::optional<std::size_t> index = copy->TypeOf(implemented.iid);
      if (!index) return nullptr;
      // The first pass added one type per described type in the same order, so `t` means the same
      // type in both lists.
      copy->types[t].implemented.push_back({*index, implemented.flags});
    }
  }
  return copy;
}

std::optional<std::size_t> LoadedTypeLibrary::TypeOf(REFGUID guid) const {
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].guid == guid) return i;
  }
  return std::nullopt;
}

}  // namespace com
