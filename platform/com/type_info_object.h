// The type information of one type of a loaded type library (ITypeInfo).
//
// A dual interface and a dispinterface are described as dispatch types (TKIND_DISPATCH): their
// own functions, each FUNC_DISPATCH and INVOKE_FUNC with its DISPID, its parameters (without
// the [out, retval] one, which is the function's result: VT_BSTR, else VT_VOID) and, for a dual
// interface, its offset in the interface's function table. A coclass (TKIND_COCLASS) names its
// interfaces, found through GetRefTypeOfImplType, GetImplTypeFlags and GetRefTypeInfo.
// Invoke calls a dual interface's functions from the function table of the instance it is
// given, after the checks and conversions IDispatch::Invoke makes.
//
// Answers for a container's mistakes: E_INVALIDARG for a null out-pointer,
// TYPE_E_ELEMENTNOTFOUND for an index or member the type does not have, DISP_E_UNKNOWNNAME for
// a name it does not know. Binding (GetTypeComp), variables, module entries, instances and
// marshalling texts are not offered.
#ifndef PLATFORM_COM_TYPE_INFO_OBJECT_H_
#define PLATFORM_COM_TYPE_INFO_OBJECT_H_

#include <cstddef>
#include <memory>

#include "platform/com/com_object.h"
#include "platform/com/loaded_type_library.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/type_information.h"

namespace com {

class TypeInfoObject : public ComObject<ITypeInfo> {
 public:
  // The type `index` of `data`, which `library` (holding the same data) contains.
  TypeInfoObject(ITypeLib* library, std::shared_ptr<const LoadedTypeLibrary> data,
                 std::size_t index);

  HRESULT GetTypeAttr(TYPEATTR** attributes) override;
  HRESULT GetTypeComp(ITypeComp** binder) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** function) override;
  HRESULT GetVarDesc(UINT index, VARDESC** variable) override;
  // The function's name, then its parameters' names (not the [out, retval] one's).
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  // names[0] is a function's name; the names after it are its parameters', answered by their
  // places (0 for the first). What is not known answers MEMBERID_NIL and makes the call
  // DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  // As IDispatch::Invoke: DISP_E_MEMBERNOTFOUND for an unknown member or a call that is no
  // method call, then the argument checks of AutomationArguments. E_NOTIMPL for a type that is
  // no dual interface; E_INVALIDARG without an instance.
  HRESULT Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argument_error) override;
  // MEMBERID_NIL: the type's name and help string; a function's id: its name. Every out-pointer
  // may be null.
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll_name, BSTR* name,
                      WORD* ordinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID* address) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, PVOID* object) override;
  HRESULT GetMops(MEMBERID id, BSTR* mops) override;
  // `index` may be null.
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attributes) override;
  void ReleaseFuncDesc(FUNCDESC* function) override;
  void ReleaseVarDesc(VARDESC* variable) override;

 private:
  ~TypeInfoObject() override;
  void* CastTo(REFIID iid) override;

  const LoadedType& type() const { return data_->types[index_]; }

  const ScopedComPtr<ITypeLib> library_;
  const std::shared_ptr<const LoadedTypeLibrary> data_;
  const std::size_t index_;
};

}  // namespace com

#endif  // PLATFORM_COM_TYPE_INFO_OBJECT_H_
