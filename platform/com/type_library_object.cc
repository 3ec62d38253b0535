/*
 * Serves a loaded type library through ITypeLib from one immutable, shared description.
 * LoadTypeLibrary copies the caller's description and wraps the copy in a TypeLibraryObject, which
 * hands the same shared data to the type objects it creates. An index is a position in the data's
 * list of types, and a GUID is first turned into such an index. Out-pointers to objects are nulled
 * before a lookup, so a failed lookup leaves null there.
 */
#include "platform/com/type_library_object.h"

#include <new>
#include <optional>

#include "platform/com/type_info_object.h"
#include "platform/com/type_library.h"

namespace com {

TypeLibraryObject::TypeLibraryObject(std::shared_ptr<const LoadedTypeLibrary> data)
    : data_(std::move(data)) {}

TypeLibraryObject::~TypeLibraryObject() = default;

void* TypeLibraryObject::CastTo(REFIID iid) {
  return iid == IID_ITypeLib ? static_cast<ITypeLib*>(this) : nullptr;
}

UINT TypeLibraryObject::GetTypeInfoCount() { return static_cast<UINT>(data_->types.size()); }

HRESULT TypeLibraryObject::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  // Each call makes a new object, so asking twice for one index gives two distinct pointers over
  // the same shared data.
  auto* found = new (std::nothrow) TypeInfoObject(this, data_, index);
  if (!found) return E_OUTOFMEMORY;
  // This reference belongs to the caller, who gives it up through Release.
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT TypeLibraryObject::GetTypeInfoType(UINT index, TYPEKIND* kind) {
  if (!kind) return E_INVALIDARG;
  if (index >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *kind = data_->types[index].kind == TypeKind::kCoclass ? TKIND_COCLASS : TKIND_DISPATCH;
  return S_OK;
}

HRESULT TypeLibraryObject::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  const std::optional<std::size_t> index = data_->TypeOf(guid);
  if (!index) return TYPE_E_ELEMENTNOTFOUND;
  return GetTypeInfo(static_cast<UINT>(*index), info);
}

// The structure is allocated for the caller, who must return it through ReleaseTLibAttr, where it
// is deleted. Fields not set below stay zero.
HRESULT TypeLibraryObject::GetLibAttr(TLIBATTR** attributes) {
  if (!attributes) return E_INVALIDARG;
  *attributes = new (std::nothrow) TLIBATTR{};
  if (!*attributes) return E_OUTOFMEMORY;
  (*attributes)->guid = data_->libid;
  (*attributes)->lcid = data_->locale;
  // What the registration names the module's kind by ("win64").
  (*attributes)->syskind = SYS_WIN64;
  (*attributes)->wMajorVerNum = data_->major_version;
  (*attributes)->wMinorVerNum = data_->minor_version;
  return S_OK;
}

HRESULT TypeLibraryObject::GetTypeComp(ITypeComp** binder) {
  if (binder) *binder = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibraryObject::GetDocumentation(INT index, BSTR* name, BSTR* doc_string,
                                            DWORD* help_context, BSTR* help_file) {
  // Index -1 means the library itself, so with three types -1 to 2 are accepted. The cast keeps
  // the comparison signed; against an unsigned size, -1 would become a huge number and be refused.
  if (index < -1 || index >= static_cast<INT>(data_->types.size())) return TYPE_E_ELEMENTNOTFOUND;
  const std::u16string& found = index == -1 ? data_->name : data_->types[index].name;
  // The library has no help string here, so only a type can yield a doc string; without one the
  // caller gets null, not an empty text.
  const std::optional<std::u16string>* doc =
      index == -1 ? nullptr : &data_->types[index].help_string;
  if (name) *name = SysAllocStringLen(found.data(), static_cast<UINT>(found.size()));
  if (doc_string) {
    *doc_string = doc && doc->has_value()
                      ? SysAllocStringLen((*doc)->data(), static_cast<UINT>((*doc)->size()))
                      : nullptr;
  }
  if (help_context) *help_context = 0;
  if (help_file) *help_file = nullptr;
  return S_OK;
}

HRESULT TypeLibraryObject::IsName(LPOLESTR, ULONG, BOOL* found) {
  if (found) *found = FALSE;
  return E_NOTIMPL;
}

HRESULT TypeLibraryObject::FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) {
  if (found) *found = 0;
  return E_NOTIMPL;
}

void TypeLibraryObject::ReleaseTLibAttr(TLIBATTR* attributes) { delete attributes; }

HRESULT LoadTypeLibrary(const TypeLibraryDescription& library, ITypeLib** loaded) {
  if (!loaded) return E_INVALIDARG;
  *loaded = nullptr;
  std::shared_ptr<const LoadedTypeLibrary> data = LoadedTypeLibrary::Copy(library);
  // A null copy means the description names a type it does not hold, so no object is made from it.
  if (!data) return TYPE_E_ELEMENTNOTFOUND;
  auto* object = new (std::nothrow) TypeLibraryObject(std::move(data));
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  *loaded = object;
  return S_OK;
}

}  // namespace com
