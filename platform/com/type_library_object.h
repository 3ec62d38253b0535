// A loaded type library (ITypeLib): its types in the order of its description, each as a
// TypeInfoObject, and the library's own attributes. E_INVALIDARG for a null out-pointer,
// TYPE_E_ELEMENTNOTFOUND for an index or GUID it does not hold. Binding and name searches are
// not offered.
#ifndef PLATFORM_COM_TYPE_LIBRARY_OBJECT_H_
#define PLATFORM_COM_TYPE_LIBRARY_OBJECT_H_

#include <memory>

#include "platform/com/com_object.h"
#include "platform/com/loaded_type_library.h"
#include "platform/com/type_information.h"

namespace com {

class TypeLibraryObject : public ComObject<ITypeLib> {
 public:
  explicit TypeLibraryObject(std::shared_ptr<const LoadedTypeLibrary> data);

  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
  HRESULT GetLibAttr(TLIBATTR** attributes) override;
  HRESULT GetTypeComp(ITypeComp** binder) override;
  // Every out-pointer may be null.
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
  HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                   USHORT* found) override;
  void ReleaseTLibAttr(TLIBATTR* attributes) override;

 private:
  ~TypeLibraryObject() override;
  void* CastTo(REFIID iid) override;

  const std::shared_ptr<const LoadedTypeLibrary> data_;
};

}  // namespace com

#endif  // PLATFORM_COM_TYPE_LIBRARY_OBJECT_H_
