/*
 * Answers ITypeInfo queries from the shared, read-only library data, picking its own type by
 * `index_`. Descriptions are built on the heap for each call and go back through the matching
 * Release method. Member ids lead to a function's index, and that index serves both the
 * descriptions and Invoke, which adds it to the seven IDispatch slots to find the function to
 * call. References between types are plain indices into the same library, so following one creates
 * another object over the same data.
 */
#include "platform/com/type_info_object.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/automation_arguments.h"
#include "platform/com/interface_call.h"

namespace com {

namespace {

// IUnknown's three and IDispatch's four: a dual interface's own functions follow them.
constexpr std::size_t kDispatchSlots = 7;

// One block per GetFuncDesc, so ReleaseFuncDesc frees the function and its parameters at once.
struct FunctionRecord {
  FUNCDESC desc;
  ELEMDESC params[kMaxFunctionParams];
};
// ReleaseFuncDesc casts the FUNCDESC pointer back to the whole record, which holds only while
// `desc` comes first.
static_assert(offsetof(FunctionRecord, desc) == 0, "the record is reached from its FUNCDESC");

BSTR TextOf(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

// Holds a reference on the library as well as a share of its data, so GetContainingTypeLib still
// works after the caller has released the library.
TypeInfoObject::TypeInfoObject(ITypeLib* library, std::shared_ptr<const LoadedTypeLibrary> data,
                               std::size_t index)
    : library_(library), data_(std::move(data)), index_(index) {}

TypeInfoObject::~TypeInfoObject() = default;

void* TypeInfoObject::CastTo(REFIID iid) {
  return iid == IID_ITypeInfo ? static_cast<ITypeInfo*>(this) : nullptr;
}

HRESULT TypeInfoObject::GetTypeAttr(TYPEATTR** attributes) {
  if (!attributes) return E_INVALIDARG;
  *attributes = new (std::nothrow) TYPEATTR{};
  if (!*attributes) return E_OUTOFMEMORY;
  TYPEATTR& a = **attributes;
  const LoadedType& t = type();
  a.guid = t.guid;
  a.lcid = data_->locale;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.cbSizeInstance = sizeof(void*);
  a.typekind = t.kind == TypeKind::kCoclass ? TKIND_COCLASS : TKIND_DISPATCH;
  a.cFuncs = static_cast<WORD>(t.functions.size());
  a.cImplTypes = static_cast<WORD>(t.implemented.size());
  // A dual interface with 3 functions has 7 + 3 = 10 slots, 80 bytes with 8-byte pointers; a
  // dispinterface has only the 7 of IDispatch. A coclass has no function table and keeps 0.
  if (t.kind != TypeKind::kCoclass) {
    const std::size_t slots =
        kDispatchSlots + (t.kind == TypeKind::kDualInterface ? t.functions.size() : 0);
    a.cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
  }
  a.cbAlignment = alignof(void*);
  a.wTypeFlags = t.flags;
  a.wMajorVerNum = data_->major_version;
  a.wMinorVerNum = data_->minor_version;
  a.tdescAlias.vt = VT_EMPTY;
  return S_OK;
}

HRESULT TypeInfoObject::GetTypeComp(ITypeComp** binder) {
  if (binder) *binder = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** function) {
  if (!function) return E_INVALIDARG;
  *function = nullptr;
  const LoadedType& t = type();
  if (index >= t.functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  const LoadedFunction& f = t.functions[index];
  auto* record = new (std::nothrow) FunctionRecord{};
  if (!record) return E_OUTOFMEMORY;
  FUNCDESC& d = record->desc;
  d.memid = f.id;
  d.funckind = FUNC_DISPATCH;
  d.invkind = INVOKE_FUNC;
  d.callconv = CC_STDCALL;
  d.cParams = static_cast<SHORT>(f.param_kinds.size());
  // Points into the same allocation, so the parameter array must not be freed separately and lives
  // exactly as long as the FUNCDESC.
  d.lprgelemdescParam = f.param_kinds.empty() ? nullptr : record->params;
  // `record->params` has a fixed size, so a loaded function must not have more than
  // kMaxFunctionParams parameters.
  for (std::size_t i = 0; i < f.param_kinds.size(); ++i) {
    record->params[i].tdesc.vt = VariantTypeOf(f.param_kinds[i]);
    record->params[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
  }
  // Function 2 sits in slot 7 + 2 = 9, at offset 72 with 8-byte pointers. For a dispinterface the
  // offset stays 0 from the record's value initialisation.
  if (t.kind == TypeKind::kDualInterface)
    d.oVft = static_cast<SHORT>((kDispatchSlots + index) * sizeof(void*));
  d.elemdescFunc.tdesc.vt = f.returns_text ? VT_BSTR : VT_VOID;
  *function = &record->desc;
  return S_OK;
}

HRESULT TypeInfoObject::GetVarDesc(UINT /*index*/, VARDESC** variable) {
  if (!variable) return E_INVALIDARG;
  *variable = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;  // no type here has variables
}

HRESULT TypeInfoObject::GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const std::optional<std::size_t> index = type().FunctionOf(id);
  if (!index) return TYPE_E_ELEMENTNOTFOUND;
  const LoadedFunction& f = type().functions[*index];
  // Collects pointers to the strings in the loaded data; only the names that fit into the caller's
  // array are copied to BSTRs.
  std::vector<const std::u16string*> all = {&f.name};
  for (const std::u16string& name : f.param_names) all.push_back(&name);
  // With two parameters and `max_names` 2, the caller gets the function's name and the first
  // parameter's, and a count of 2.
  for (UINT i = 0; i < all.size() && i < max_names; ++i) {
    names[i] = TextOf(*all[i]);
    if (!names[i]) {
      // Gives back the names already made. `*count` is still 0, so after a failure the caller owns
      // nothing and must not free the array's entries.
      for (UINT given = 0; given < i; ++given) SysFreeString(names[given]);
      return E_OUTOFMEMORY;
    }
  }
  *count = static_cast<UINT>(std::min<std::size_t>(all.size(), max_names));
  return S_OK;
}

// The value stored is what GetRefTypeInfo takes: an interface that is type 2 of the library is
// answered as reference 2.
HRESULT TypeInfoObject::GetRefTypeOfImplType(UINT index, HREFTYPE* referenced) {
  if (!referenced) return E_INVALIDARG;
  if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  // A reference names the type by its place in the library.
  *referenced = static_cast<HREFTYPE>(type().implemented[index].type_index);
  return S_OK;
}

HRESULT TypeInfoObject::GetImplTypeFlags(UINT index, INT* flags) {
  if (!flags) return E_INVALIDARG;
  if (index >= type().implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  *flags = type().implemented[index].flags;
  return S_OK;
}

HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  // Filled first so that entries nobody resolves, including those after an unknown function name,
  // already read MEMBERID_NIL.
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  const LoadedFunction* f = names[0] ? type().FunctionNamed(names[0]) : nullptr;
  if (!f) return DISP_E_UNKNOWNNAME;
  ids[0] = f->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    // A null name skips the search and stays unknown. For a function whose second parameter is
    // `mode`, that name is answered with 1.
    for (std::size_t p = 0; names[i] && p < f->param_names.size(); ++p) {
      if (IsSameAutomationName(names[i], f->param_names[p].c_str())) {
        ids[i] = static_cast<MEMBERID>(p);
        break;
      }
    }
    // Remembers the failure but goes on, so the caller still gets the ids of the names that are
    // known.
    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// `instance` must point to the dual interface itself, since the function is fetched from that
// pointer's table by slot number. Until the arguments have been converted a failure returns early
// and leaves `result` untouched.
HRESULT TypeInfoObject::Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* /*exception*/,
                               UINT* argument_error) {
  if (!instance) return E_INVALIDARG;
  const LoadedType& t = type();
  if (t.kind != TypeKind::kDualInterface) return E_NOTIMPL;
  const std::optional<std::size_t> index = t.FunctionOf(id);
  // Script engines call methods as methods, often also as property gets.
  if (!index || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  const LoadedFunction& f = t.functions[*index];
  AutomationArguments arguments;
  HRESULT hr = arguments.Convert(f.param_kinds, params, argument_error);
  if (FAILED(hr)) return hr;
  BSTR text = nullptr;
  hr = CallInterfaceFunction(instance, kDispatchSlots + *index, f.param_kinds,
                             arguments.values(), f.returns_text ? &text : nullptr);
  if (result) {
    // An out parameter: what it held is not ours to free.
    VariantInit(result);
    if (f.returns_text && SUCCEEDED(hr)) {
      result->vt = VT_BSTR;
      result->bstrVal = text;
      // Ownership has moved to `result`; clearing the local keeps the SysFreeString below from
      // freeing the same string.
      text = nullptr;
    }
  }
  // Frees a returned text that nobody took, because the caller passed no `result` or the function
  // failed after storing one. On null it does nothing.
  SysFreeString(text);
  return hr;
}

HRESULT TypeInfoObject::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc_string,
                                         DWORD* help_context, BSTR* help_file) {
  const LoadedType& t = type();
  const std::u16string* found_name = &t.name;
  const std::u16string* found_doc = t.help_string ? &*t.help_string : nullptr;
  if (id != MEMBERID_NIL) {
    const std::optional<std::size_t> index = t.FunctionOf(id);
    // Returns before any out-pointer is written, so the caller's variables keep their old values
    // for an unknown member.
    if (!index) return TYPE_E_ELEMENTNOTFOUND;
    found_name = &t.functions[*index].name;
    found_doc = nullptr;
  }
  if (name) *name = TextOf(*found_name);
  if (doc_string) *doc_string = found_doc ? TextOf(*found_doc) : nullptr;
  if (help_context) *help_context = 0;
  if (help_file) *help_file = nullptr;
  return S_OK;
}

HRESULT TypeInfoObject::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll_name, BSTR* name,
                                    WORD* ordinal) {
  if (dll_name) *dll_name = nullptr;
  if (name) *name = nullptr;
  if (ordinal) *ordinal = 0;
  return E_NOTIMPL;
}

// `referenced` is an index into the library's types, as GetRefTypeOfImplType gives it; the new
// object shares this one's library and data.
HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE referenced, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (referenced >= data_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
  auto* found = new (std::nothrow) TypeInfoObject(library_.get(), data_, referenced);
  if (!found) return E_OUTOFMEMORY;
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT TypeInfoObject::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address) {
  // Cleared although the call fails, so a caller that ignores the result does not use a stale
  // pointer.
  if (address) *address = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfoObject::CreateInstance(IUnknown*, REFIID, PVOID* object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfoObject::GetMops(MEMBERID, BSTR* mops) {
  if (mops) *mops = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (!library) return E_INVALIDARG;
  // The caller gets a reference of its own and must release it.
  library_->AddRef();
  *library = library_.get();
  if (index) *index = static_cast<UINT>(index_);
  return S_OK;
}

void TypeInfoObject::ReleaseTypeAttr(TYPEATTR* attributes) { delete attributes; }

// Accepts only pointers from GetFuncDesc, because it deletes the enclosing FunctionRecord,
// parameters included.
void TypeInfoObject::ReleaseFuncDesc(FUNCDESC* function) {
  delete reinterpret_cast<FunctionRecord*>(function);
}

// GetVarDesc never hands out a description, so there is nothing to free.
void TypeInfoObject::ReleaseVarDesc(VARDESC* /*variable*/) {}

}  // namespace com
