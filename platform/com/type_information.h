// Type information: what a type library says of its types (ITypeLib) and of one type
// (ITypeInfo), and the records they hand out. Slots are in the order every client calls them
// by; entries nothing here answers are declared all the same, so the later ones keep their
// places. Records of GetTypeAttr, GetFuncDesc and GetLibAttr belong to the object that gave
// them and go back through its Release... call.
#ifndef PLATFORM_COM_TYPE_INFORMATION_H_
#define PLATFORM_COM_TYPE_INFORMATION_H_

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using SHORT = short;
using USHORT = unsigned short;
using INT = int;
using HREFTYPE = DWORD;
using SCODE = LONG;

// As a member id it stands for the type itself, as when GetDocumentation is asked for a type's own
// name.
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// These kinds occur in type descriptions, not as the kind of a VARIANT's value. A function without
// a result text has VT_VOID as its result.
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_PTR = 26;

// Clients compiled elsewhere compare these numbers, so a value must not change, even where nothing
// here uses it.
enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

// GetFuncDesc reports FUNC_DISPATCH for the functions of a dual interface too, although they can
// also be called from their slots.
enum FUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

// Single bits with the same values as the DISPATCH_ flags that Invoke takes.
enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

// The values have a gap between 1 and 4, so they are written out and not left to count up.
enum CALLCONV {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_STDCALL = 4,
};

enum SYSKIND {
  SYS_WIN16 = 0,
  SYS_WIN32 = 1,
  SYS_MAC = 2,
  SYS_WIN64 = 3,
};

// TYPEATTR::wTypeFlags.
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
// Flags are combined with OR: dual, automation and dispatchable together are 0x40 | 0x100 | 0x1000
// = 0x1140.
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// GetImplTypeFlags: what a coclass does with an interface it names.
inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
// The default event interface of a coclass has both bits, 0x1 | 0x2 = 0x3, so a test for equality
// with this flag alone misses it.
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr int IMPLTYPEFLAG_FRESTRICTED = 0x4;

// PARAMDESC::wParamFlags.
inline constexpr USHORT PARAMFLAG_NONE = 0x0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;

// Used only through pointers here, so a declaration is enough.
struct ARRAYDESC;
struct PARAMDESCEX;
struct VARDESC;

// `vt` decides which member of the union counts. For a simple kind such as VT_I4 none does, and
// the union must not be read.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR: what it points to
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};

struct PARAMDESC {
  PARAMDESCEX* pparamdescex;
  USHORT wParamFlags;
};

// The two members of the union lie over each other: a pointer-sized field, then the flags.
// wIDLFlags and wParamFlags are therefore the same bits in memory.
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

// Clients read this record by offset, so the order and the width of the fields are fixed. The same
// holds for FUNCDESC and TLIBATTR.
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  // In bytes and not in slots, with the inherited slots included.
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;  // cParams of them
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  // An [out, retval] text is not counted, since it is described by elemdescFunc: Scale has three
  // C++ parameters but reports 2.
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // the function's byte offset in the interface's function table
  SHORT cScodes;
  ELEMDESC elemdescFunc;  // the result
  WORD wFuncFlags;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

// ITypeInfo and ITypeLib name each other, so one of them has to be declared ahead.
class ITypeComp;
class ITypeLib;

// {00020401-0000-0000-C000-000000000046}
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020402-0000-0000-C000-000000000046}
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** binder) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** function) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** variable) = 0;
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) = 0;
  // Gives only a handle; GetRefTypeInfo on the same object turns it into an ITypeInfo.
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // `instance` is untyped and must be the interface this type information describes.
  // `argument_error` counts from the last argument, as the block in `params` does.
  virtual HRESULT Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argument_error) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc_string,
                                   DWORD* help_context, BSTR* help_file) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll_name, BSTR* name,
                              WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID* address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, PVOID* object) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* function) = 0;
  virtual void ReleaseVarDesc(VARDESC* variable) = 0;

 protected:
  // Not virtual, because a virtual destructor would add to the function table and so break the
  // layout that clients call by.
  ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
 public:
  // Returns the count itself and has no HRESULT to check. Valid indexes run from 0 to one less.
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** binder) = 0;
  // `index` -1 is the library itself.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string,
                                   DWORD* help_context, BSTR* help_file) = 0;
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                           USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

 protected:
  ~ITypeLib() = default;
};

namespace com {
// Lets templates find the interface id from the C++ type. A specialisation has to be seen before
// its first use, so it stands here next to the interfaces.
template <> inline const IID& IidOf<ITypeInfo>() { return IID_ITypeInfo; }
template <> inline const IID& IidOf<ITypeLib>() { return IID_ITypeLib; }
}  // namespace com

#endif  // PLATFORM_COM_TYPE_INFORMATION_H_
