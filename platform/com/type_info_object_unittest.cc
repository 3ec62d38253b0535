// A type library loaded from a compiled-in description, as a container reads it: the records
// of each type, names and ids, a coclass's interfaces (and a container's search for its
// default and source interfaces), the library; a dual interface's
// functions called through ITypeInfo::Invoke from their slots with every argument kind; the
// automation errors of bad calls (and that nothing is called then); and objects that outlive
// the description they were loaded from.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/com/class_information.h"
#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/type_info_test_support.h"
#include "platform/com/type_library.h"

namespace com {
namespace {

// {6B0A4E52-1B7C-4D0E-9A61-3C2F7E5D8A01}
constexpr IID IID_ICalls = {0x6B0A4E52, 0x1B7C, 0x4D0E,
                            {0x9A, 0x61, 0x3C, 0x2F, 0x7E, 0x5D, 0x8A, 0x01}};
// {6B0A4E52-1B7C-4D0E-9A61-3C2F7E5D8A02}
constexpr IID DIID_INotices = {0x6B0A4E52, 0x1B7C, 0x4D0E,
                               {0x9A, 0x61, 0x3C, 0x2F, 0x7E, 0x5D, 0x8A, 0x02}};
// {6B0A4E52-1B7C-4D0E-9A61-3C2F7E5D8A03}
constexpr CLSID CLSID_Calls = {0x6B0A4E52, 0x1B7C, 0x4D0E,
                               {0x9A, 0x61, 0x3C, 0x2F, 0x7E, 0x5D, 0x8A, 0x03}};
// {6B0A4E52-1B7C-4D0E-9A61-3C2F7E5D8A04}
constexpr GUID LIBID_CallsLib = {0x6B0A4E52, 0x1B7C, 0x4D0E,
                                 {0x9A, 0x61, 0x3C, 0x2F, 0x7E, 0x5D, 0x8A, 0x04}};

// A dual interface with every parameter kind, text results and a failing function.
class ICalls : public IDispatch {
 public:
  // These four take the slots right after the seven of IUnknown and IDispatch, in the order
  // kCallsFunctions lists them. Invoke finds a function by its slot, so the declarations and the
  // table have to be reordered together; otherwise a call would reach the wrong function.
  virtual HRESULT Mix(BSTR text, LONG number, double real, VARIANT_BOOL flag) = 0;
  virtual HRESULT Describe(BSTR* text) = 0;
  virtual HRESULT Scale(double factor, LONG count, BSTR* text) = 0;
  virtual HRESULT Fail() = 0;

 protected:
  // Protected and not virtual: nobody deletes the object through the interface, and the destructor
  // takes no slot in the function table.
  ~ICalls() = default;
};

// Writes each call down as a line of text, so a test can compare which functions ran, in what
// order and with which converted arguments. Its own IDispatch methods all answer E_NOTIMPL, so a
// call that succeeds through the type information must have gone straight to the function table
// and not through the object's Invoke.
class Calls : public ComObject<ICalls> {
 public:
  std::vector<std::string> calls;

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT Mix(BSTR text, LONG number, double real, VARIANT_BOOL flag) override {
    // A null text is logged as "(null)", which keeps it apart from an empty one. The flag is
    // logged as its number, so a true value shows as -1.
    calls.push_back("Mix " + (text ? Ascii(text) : std::string("(null)")) + " " +
                    std::to_string(number) + " " + std::to_string(real) + " " +
                    std::to_string(flag));
    return S_OK;
  }
  HRESULT Describe(BSTR* text) override {
    calls.push_back("Describe");
    *text = SysAllocString(u"described");
    return S_OK;
  }
  HRESULT Scale(double factor, LONG count, BSTR* text) override {
    calls.push_back("Scale " + std::to_string(factor) + " " + std::to_string(count));
    // std::to_string gives a double six decimals, so 1.5 times 4 reads "6.000000". The digits are
    // ASCII, so widening them one by one is enough.
    const std::string product = std::to_string(factor * count);
    const std::u16string wide(product.begin(), product.end());
    *text = SysAllocString(wide.c_str());
    // A success code other than S_OK: a test can see whether Invoke passes the function's own code
    // on or replaces it.
    return S_FALSE;
  }
  HRESULT Fail() override {
    calls.push_back("Fail");
    return E_ABORT;
  }

 private:
  // The length comes from the BSTR and not from a terminator. Each UTF-16 unit is cut down to one
  // char, so only ASCII text comes through unchanged.
  static std::string Ascii(BSTR text) { return std::string(text, text + SysStringLen(text)); }
  // ICalls derives from IDispatch alone, so one pointer serves both ids.
  void* CastTo(REFIID iid) override {
    return iid == IID_ICalls || iid == IID_IDispatch ? static_cast<ICalls*>(this) : nullptr;
  }
};

constexpr ParamKind kText = ParamKind::kText;
constexpr ParamKind kLong = ParamKind::kLong;
constexpr ParamKind kDouble = ParamKind::kDouble;
constexpr ParamKind kBool = ParamKind::kBool;

// Scale has DISPID 7 but the third place: a function's slot follows its place, not its id.
constexpr TypeLibraryFunction kCallsFunctions[] = {
    {u"Mix", 1, 4, {{u"text", kText}, {u"number", kLong}, {u"real", kDouble}, {u"flag", kBool}},
     nullptr},
    {u"Describe", 2, 0, {}, u"text"},
    {u"Scale", 7, 2, {{u"factor", kDouble}, {u"count", kLong}}, u"text"},
    {u"Fail", 3, 0, {}, nullptr},
};
// These functions have ids but no slots that the type information could call: Invoke on INotices
// is expected to answer E_NOTIMPL, even for the known id 2.
constexpr TypeLibraryFunction kNoticeFunctions[] = {
    {u"Changed", 1, 1, {{u"what", kText}}, nullptr},
    {u"Closed", 2, 0, {}, nullptr},
};
// Both entries are defaults, so only the source bit tells them apart: the flags are 1 for ICalls
// and 3 for INotices. The order here is the index that GetImplTypeFlags and GetRefTypeOfImplType
// take.
constexpr TypeLibraryImplemented kCallsInterfaces[] = {
    {IID_ICalls, IMPLTYPEFLAG_FDEFAULT},
    {DIID_INotices, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
};
// The place in this table is the type's index in the library: INotices 0, ICalls 1, Calls 2. The
// tests rely on it, with 3 as the first index past the end. The coclass may only name interfaces
// that are listed here too, or the library does not load.
constexpr TypeLibraryType kTypes[] = {
    {TypeKind::kDispinterface, DIID_INotices, u"INotices", nullptr, 0, kNoticeFunctions, {}},
    {TypeKind::kDualInterface, IID_ICalls, u"ICalls", nullptr,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, kCallsFunctions, {}},
    {TypeKind::kCoclass, CLSID_Calls, u"Calls", u"Calls Class", TYPEFLAG_FCANCREATE, {},
     kCallsInterfaces},
};
// Version 2.3 and the locale belong to the library, yet each type's TYPEATTR repeats them.
constexpr TypeLibraryDescription kLibrary = {LIBID_CallsLib, 2, 3, kLocaleEnglishUnitedStates,
                                             u"CallsLib", kTypes};

using type_info_testing::DocumentationText;

// A null BSTR reads "-", so a comparison tells it from an empty text.
std::string Text(BSTR text) { return type_info_testing::BstrText(text, "-"); }

// Sets the kind only, and the caller fills in the matching value. The bad-call cases use the
// result as it is for VT_EMPTY and for the unknown kind 77, where there is no value to set.
VARIANT Variant(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  return v;
}
// The new BSTR belongs to the returned VARIANT, so whoever ends up with it has to call
// VariantClear. A null `text` still gives a VT_BSTR, one with a null pointer, which Invoke accepts
// as a text where it refuses VT_EMPTY.
VARIANT T(const char16_t* text) {
  VARIANT v = Variant(VT_BSTR);
  v.bstrVal = text ? SysAllocString(text) : nullptr;
  return v;
}
VARIANT L(LONG value) {
  VARIANT v = Variant(VT_I4);
  v.lVal = value;
  return v;
}
VARIANT R(double value) {
  VARIANT v = Variant(VT_R8);
  v.dblVal = value;
  return v;
}
// Automation's true is -1 with all bits set, not 1.
VARIANT B(bool value) {
  VARIANT v = Variant(VT_BOOL);
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Gives each test a freshly loaded library, the type information of ICalls and a new object with
// an empty record of calls.
class TypeInfoTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests use both pointers without
  // checking them.
  void SetUp() override {
    ASSERT_EQ(LoadTypeLibrary(kLibrary, library_.Receive()), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_ICalls, calls_info_.Receive()), S_OK);
  }

  // `args` in the page's order, passed last one first as automation does.
  HRESULT Invoke(MEMBERID id, std::vector<VARIANT> args, VARIANT* result = nullptr,
                 UINT* argument_error = nullptr, WORD flags = DISPATCH_METHOD) {
    // For Mix the block holds flag, real, number, text at 0 to 3, and the index in
    // `argument_error` counts in that order. Copying a VARIANT copies only its BSTR pointer, so
    // `block` and `args` share the texts and just one of them may be cleared.
    std::vector<VARIANT> block(args.rbegin(), args.rend());
    DISPPARAMS params = {block.data(), nullptr, static_cast<UINT>(block.size()), 0};
    // The instance travels as an untyped pointer, so nothing can adjust it on the other side. It
    // has to point to the ICalls whose function table the slots refer to.
    const HRESULT hr = calls_info_->Invoke(static_cast<ICalls*>(object_.get()), id, flags,
                                           &params, result, nullptr, argument_error);
    // Invoke only borrows its arguments, so they are freed here whether the call succeeded or not.
    for (VARIANT& arg : block) VariantClear(&arg);
    return hr;
  }

  ScopedComPtr<ITypeLib> library_;
  ScopedComPtr<ITypeInfo> calls_info_;
  // Gives the tests access to the `calls` record, which the interface does not offer. It must stay
  // declared before object_, because members are initialised in the order of declaration and
  // object_ starts from it.
  Calls* const calls_ = new Calls;
  ScopedComPtr<ICalls> object_{calls_};
};

TEST_F(TypeInfoTest, InvokeCallsEachFunctionFromItsSlotWithItsArgumentsConverted) {
  VARIANT result = T(u"left over");  // an out parameter: not freed, only overwritten
  // Invoke overwrites the VARIANT without freeing what it held, so this copy of the pointer is the
  // only way left to free the text.
  BSTR left_over = result.bstrVal;
  EXPECT_EQ(Invoke(1, {T(u"hello"), L(-3), R(2.5), B(true)}, &result), S_OK);
  // Mix has no result text, and the block is set to empty rather than left as it was.
  EXPECT_EQ(result.vt, VT_EMPTY);
  SysFreeString(left_over);
  // Converted as VariantChangeType does: a long for a double, a long for a bool, a null text.
  EXPECT_EQ(Invoke(1, {T(nullptr), R(4.5), L(2), L(5)}, nullptr), S_OK);
  EXPECT_EQ(Invoke(2, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), "described");
  // Clearing frees the text and leaves VT_EMPTY. As Invoke does not free an old result, leaving
  // this out before the next call would leak the text.
  VariantClear(&result);
  // A function's own success code comes back with its result.
  EXPECT_EQ(Invoke(7, {R(1.5), L(4)}, &result), S_FALSE);
  EXPECT_EQ(Text(result.bstrVal), "6.000000");
  VariantClear(&result);
  // Without a result block the text is freed (the leak checker would see it otherwise).
  EXPECT_EQ(Invoke(7, {L(2), L(3)}), S_FALSE);
  EXPECT_EQ(Invoke(3, {}, &result), E_ABORT);
  // A failing function leaves no result behind, only its error code.
  EXPECT_EQ(result.vt, VT_EMPTY);
  // The second line shows the conversions: 4.5 for a long rounds to the even neighbour 4, the long
  // 2 becomes 2.000000, and the long 5 becomes a true flag, -1. The fifth line has the long 2
  // turned into a double factor in the same way.
  EXPECT_EQ(calls_->calls,
            (std::vector<std::string>{"Mix hello -3 2.500000 -1", "Mix (null) 4 2.000000 -1",
                                      "Describe", "Scale 1.500000 4", "Scale 2.000000 3",
                                      "Fail"}));
}

TEST_F(TypeInfoTest, BadCallsAnswerTheAutomationErrorsAndCallNothing) {
  struct Case {
    const char* what;
    MEMBERID id;
    std::vector<VARIANT> args;
    WORD flags;
    HRESULT expected;
    UINT argument_error;  // ~0u: not set
  };
  std::vector<Case> cases;
  cases.push_back({"unknown member", 99, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, ~0u});
  // Id 2 is Describe, which exists; it is the property-put flag that finds no member.
  cases.push_back({"property put", 2, {}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, ~0u});
  // Mix takes four arguments. A wrong count is no single argument's fault, so the argument index
  // stays unset.
  cases.push_back({"too few", 1, {T(u"a"), L(1), R(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT,
                   ~0u});
  cases.push_back({"too many", 3, {L(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, ~0u});
  // Text is refused for a number even when it reads as one, so the conversion is narrower here
  // than VariantChangeType's. `number` is the second of four arguments, which is index 2 when
  // counted from the last.
  cases.push_back({"text for a long", 1, {T(u"a"), T(u"1"), R(1), B(true)}, DISPATCH_METHOD,
                   DISP_E_TYPEMISMATCH, 2});
  // A missing value does not count as a null text. The first of four arguments has index 3.
  cases.push_back({"empty for a text", 1, {Variant(VT_EMPTY), L(1), R(1), B(true)},
                   DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 3});
  // `factor` is the first of two arguments, so the index is 1.
  cases.push_back({"a kind not known", 7, {Variant(77), L(1)}, DISPATCH_METHOD,
                   DISP_E_TYPEMISMATCH, 1});
  // A double is an accepted kind for `count`, but 1e20 does not fit a LONG, so the answer is an
  // overflow and not a type mismatch. The last argument has index 0.
  cases.push_back({"too large for a long", 7, {R(1), R(1e20)}, DISPATCH_METHOD, DISP_E_OVERFLOW,
                   0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 0 is a valid argument index, so the starting value has to be one that no argument can have.
    UINT argument_error = ~0u;
    // The fixture's Invoke takes over the arguments and clears them, so a case can be run only
    // once.
    EXPECT_EQ(Invoke(c.id, std::move(c.args), nullptr, &argument_error, c.flags), c.expected);
    EXPECT_EQ(argument_error, c.argument_error);
  }
  VARIANT arg = R(1);
  DISPID named = 0;
  // One argument, and it is named. Scale needs two, so the expected error also shows that named
  // arguments are refused before the count is looked at.
  DISPPARAMS with_names = {&arg, &named, 1, 1};
  EXPECT_EQ(calls_info_->Invoke(object_.get(), 7, DISPATCH_METHOD, &with_names, nullptr, nullptr,
                                nullptr),
            DISP_E_NONAMEDARGS);
  // The count of 2 is right for Scale, so only a check of the block pointer itself can catch this
  // call.
  DISPPARAMS no_block = {nullptr, nullptr, 2, 0};
  EXPECT_EQ(calls_info_->Invoke(object_.get(), 7, DISPATCH_METHOD, &no_block, nullptr, nullptr,
                                nullptr),
            E_INVALIDARG);
  EXPECT_EQ(calls_info_->Invoke(nullptr, 2, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // Only a dual interface has functions to call; an event interface's are the sink's.
  ScopedComPtr<ITypeInfo> notices;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(DIID_INotices, notices.Receive()), S_OK);
  EXPECT_EQ(notices->Invoke(object_.get(), 2, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_NOTIMPL);
  // Checked once after all the calls above: each of them has to fail before it reaches a function
  // of the object.
  EXPECT_TRUE(calls_->calls.empty());
}

TEST_F(TypeInfoTest, RecordsNamesAndIdsOfEachType) {
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(calls_info_->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == IID_ICalls);
  // A dual interface reports itself as a dispatch interface; TYPEFLAG_FDUAL is what says that it
  // has a function table as well.
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attributes->cFuncs, 4);
  EXPECT_EQ(attributes->cVars, 0);
  EXPECT_EQ(attributes->cImplTypes, 0);
  // Seven inherited slots and four of its own make 11 pointers, 88 bytes where a pointer has 8.
  EXPECT_EQ(attributes->cbSizeVft, static_cast<WORD>((7 + 4) * sizeof(void*)));
  EXPECT_EQ(attributes->wTypeFlags,
            TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attributes->lcid, kLocaleEnglishUnitedStates);
  EXPECT_EQ(attributes->wMajorVerNum, 2);
  EXPECT_EQ(attributes->wMinorVerNum, 3);
  calls_info_->ReleaseTypeAttr(attributes);

  FUNCDESC* function = nullptr;
  // GetFuncDesc takes the function's place in the table, from 0, and not its id.
  ASSERT_EQ(calls_info_->GetFuncDesc(0, &function), S_OK);
  EXPECT_EQ(function->memid, 1);
  EXPECT_EQ(function->funckind, FUNC_DISPATCH);
  EXPECT_EQ(function->invkind, INVOKE_FUNC);
  ASSERT_EQ(function->cParams, 4);
  const VARTYPE kinds[] = {VT_BSTR, VT_I4, VT_R8, VT_BOOL};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(function->lprgelemdescParam[i].tdesc.vt, kinds[i]);
    EXPECT_EQ(function->lprgelemdescParam[i].paramdesc.wParamFlags, PARAMFLAG_FIN);
  }
  EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_VOID);
  // Place 0 comes right after the seven inherited slots: 56 bytes with 8-byte pointers.
  EXPECT_EQ(function->oVft, static_cast<SHORT>(7 * sizeof(void*)));
  calls_info_->ReleaseFuncDesc(function);
  ASSERT_EQ(calls_info_->GetFuncDesc(2, &function), S_OK);
  EXPECT_EQ(function->memid, 7);
  EXPECT_EQ(function->cParams, 2);  // the [out, retval] text is the result
  EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_BSTR);
  // Scale's id is 7 but its place is 2, so its slot is 7 + 2 = 9.
  EXPECT_EQ(function->oVft, static_cast<SHORT>(9 * sizeof(void*)));
  calls_info_->ReleaseFuncDesc(function);
  EXPECT_EQ(calls_info_->GetFuncDesc(4, &function), TYPE_E_ELEMENTNOTFOUND);
  // `function` still held the record released above, so null here proves that the failed call
  // cleared it.
  EXPECT_EQ(function, nullptr);

  BSTR names[5] = {};
  // Starts at a value no answer here has, which proves that the call wrote the count.
  UINT count = 9;
  ASSERT_EQ(calls_info_->GetNames(1, names, 5, &count), S_OK);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(Text(names[0]) + " " + Text(names[1]) + " " + Text(names[2]) + " " + Text(names[3]) +
                " " + Text(names[4]),
            "Mix text number real flag");
  for (BSTR name : names) SysFreeString(name);
  // Scale has three names with its parameters. With room for two, the call still succeeds and
  // gives the first two.
  ASSERT_EQ(calls_info_->GetNames(7, names, 2, &count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Text(names[0]) + " " + Text(names[1]), "Scale factor");
  SysFreeString(names[0]);
  SysFreeString(names[1]);
  EXPECT_EQ(calls_info_->GetNames(99, names, 5, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(count, 0u);

  // Names without regard to case; parameters by their places.
  std::u16string wanted[] = {u"scALE", u"COUNT", u"factor"};
  // The first name asks for the function and the rest for its parameters, in whatever order. COUNT
  // gives 1 and factor gives 0, their places in Scale's list. LPOLESTR is not const, so the names
  // have to lie in writable strings.
  LPOLESTR asked[] = {wanted[0].data(), wanted[1].data(), wanted[2].data()};
  MEMBERID ids[3] = {};
  EXPECT_EQ(calls_info_->GetIDsOfNames(asked, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  std::u16string unknown[] = {u"Mix", u"nope"};
  LPOLESTR asked_unknown[] = {unknown[0].data(), unknown[1].data()};
  EXPECT_EQ(calls_info_->GetIDsOfNames(asked_unknown, 2, ids), DISP_E_UNKNOWNNAME);
  // The names that were found keep their ids although the call as a whole fails; only the unknown
  // one is MEMBERID_NIL.
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], MEMBERID_NIL);
  // The same unknown name, this time asked for as a function and not as a parameter.
  EXPECT_EQ(calls_info_->GetIDsOfNames(asked_unknown + 1, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], MEMBERID_NIL);

  // A container's null out-pointers.
  EXPECT_EQ(calls_info_->GetTypeAttr(nullptr), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetFuncDesc(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetNames(1, nullptr, 5, &count), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetNames(1, names, 5, nullptr), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetIDsOfNames(asked, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetIDsOfNames(nullptr, 1, ids), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetContainingTypeLib(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(calls_info_->GetRefTypeInfo(0, nullptr), E_INVALIDARG);
}

TEST_F(TypeInfoTest, TheCoclassNamesItsInterfacesInTheLibrary) {
  EXPECT_EQ(library_->GetTypeInfoCount(), 3u);
  TLIBATTR* library_attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&library_attributes), S_OK);
  EXPECT_TRUE(library_attributes->guid == LIBID_CallsLib);
  EXPECT_EQ(library_attributes->wMajorVerNum, 2);
  EXPECT_EQ(library_attributes->wMinorVerNum, 3);
  EXPECT_EQ(library_attributes->lcid, kLocaleEnglishUnitedStates);
  library_->ReleaseTLibAttr(library_attributes);
  EXPECT_EQ(DocumentationText(library_.get(), -1), "CallsLib");
  BSTR name = nullptr;
  EXPECT_EQ(library_->GetDocumentation(3, &name, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);
  // Starts at a kind the coclass does not have, so the check shows that the call filled it in.
  TYPEKIND kind = TKIND_ENUM;
  EXPECT_EQ(library_->GetTypeInfoType(2, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_COCLASS);
  ScopedComPtr<ITypeInfo> missing;
  EXPECT_EQ(library_->GetTypeInfoOfGuid(GUID_NULL, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetTypeInfo(3, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);

  ScopedComPtr<ITypeInfo> coclass;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_Calls, coclass.Receive()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_EQ(attributes->cImplTypes, 2);
  EXPECT_EQ(attributes->cFuncs, 0);
  EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(attributes);
  EXPECT_EQ(DocumentationText(coclass.get(), MEMBERID_NIL, true), "Calls / Calls Class");

  // In the order of kCallsInterfaces, since the loop below uses its index for both.
  const struct {
    INT flags;
    GUID guid;
  } expected[] = {{IMPLTYPEFLAG_FDEFAULT, IID_ICalls},
                  {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, DIID_INotices}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    HREFTYPE referenced = 0;
    ScopedComPtr<ITypeInfo> implemented;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, expected[i].flags);
    // An index leads to an interface in two steps: first a reference handle, then the type
    // information for it. The handle is asked back from the same coclass that gave it.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &referenced), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(referenced, implemented.Receive()), S_OK);
    ASSERT_EQ(implemented->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(attributes->guid == expected[i].guid) << i;
    implemented->ReleaseTypeAttr(attributes);
  }
  INT flags = 0;
  HREFTYPE referenced = 0;
  EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(coclass->GetRefTypeOfImplType(2, &referenced), TYPE_E_ELEMENTNOTFOUND);
  // A reference is checked as well: the library has three types, and 3 refers to none of them.
  EXPECT_EQ(coclass->GetRefTypeInfo(3, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(coclass->GetImplTypeFlags(0, nullptr), E_INVALIDARG);
  // ICalls is an interface and implements no others, so even index 0 is past the end.
  EXPECT_EQ(calls_info_->GetImplTypeFlags(0, &flags), TYPE_E_ELEMENTNOTFOUND);

  // What a container asks: the default interface and the default source.
  for (const auto& role : expected) {
    ScopedComPtr<ITypeInfo> found;
    GUID guid = GUID_NULL;
    ASSERT_EQ(FindImplementedInterface(coclass.get(), role.flags, found.Receive()), S_OK);
    ASSERT_EQ(TypeGuidOf(found.get(), &guid), S_OK);
    EXPECT_TRUE(guid == role.guid);
  }
  // The flags have to match as a whole. INotices has both bits (3), so a search for the source bit
  // alone (2) does not find it.
  EXPECT_EQ(FindImplementedInterface(coclass.get(), IMPLTYPEFLAG_FSOURCE, missing.Receive()),
            TYPE_E_ELEMENTNOTFOUND);

  ScopedComPtr<ITypeLib> containing;
  UINT index = 9;
  ASSERT_EQ(coclass->GetContainingTypeLib(containing.Receive(), &index), S_OK);
  // The very same object is expected, not another one loaded from the same description.
  EXPECT_EQ(containing.get(), library_.get());
  EXPECT_EQ(index, 2u);
}

// A description that goes (as a module's, when the module is unloaded) leaves the loaded
// library whole: it holds copies of its own.
TEST(TypeLibraryLoadTest, TheObjectsOutliveTheirDescription) {
  // Held by pointer so that the test can destroy the texts while the loaded library lives on.
  auto names = std::make_unique<std::vector<std::u16string>>(
      std::vector<std::u16string>{u"Kept", u"Gone", u"what", u"KeptLib", u"Help"});
  std::vector<std::u16string>& n = *names;
  // The tables point into `names`, so after the reset below they dangle and must not be read
  // again.
  const TypeLibraryFunction functions[] = {{n[1].c_str(), 4, 1, {{n[2].c_str(), kText}}, nullptr}};
  const TypeLibraryType types[] = {
      {TypeKind::kDualInterface, IID_ICalls, n[0].c_str(), n[4].c_str(), 0, functions, {}}};
  const TypeLibraryDescription library = {LIBID_CallsLib, 1, 0, 0, n[3].c_str(), types};
  ScopedComPtr<ITypeLib> loaded;
  ASSERT_EQ(LoadTypeLibrary(library, loaded.Receive()), S_OK);
  // Overwrites the characters in place before freeing them. A library that had kept the pointers
  // would then read x's, even if the freed memory still held its last contents.
  for (std::u16string& name : n) name.assign(name.size(), u'x');
  names.reset();

  ScopedComPtr<ITypeInfo> info;
  ASSERT_EQ(loaded->GetTypeInfo(0, info.Receive()), S_OK);
  EXPECT_EQ(DocumentationText(info.get(), MEMBERID_NIL, true), "Kept / Help");
  BSTR function_names[2] = {};
  UINT count = 0;
  // The id is 4 although the function is the first in its table, so the lookup goes by the copied
  // id.
  ASSERT_EQ(info->GetNames(4, function_names, 2, &count), S_OK);
  EXPECT_EQ(Text(function_names[0]) + " " + Text(function_names[1]), "Gone what");
  SysFreeString(function_names[0]);
  SysFreeString(function_names[1]);
  EXPECT_EQ(DocumentationText(loaded.get(), -1), "KeptLib");
}

TEST(TypeLibraryLoadTest, ACoclassNamingAnInterfaceOutsideTheLibraryIsRefused) {
  // IDispatch is a real interface but not among this library's types. The tables are static
  // because a constexpr table can only point to objects with static storage.
  static constexpr TypeLibraryImplemented kElsewhere[] = {{IID_IDispatch, IMPLTYPEFLAG_FDEFAULT}};
  static constexpr TypeLibraryType kOnlyClass[] = {
      {TypeKind::kCoclass, CLSID_Calls, u"Calls", nullptr, 0, {}, kElsewhere}};
  static constexpr TypeLibraryDescription kBroken = {
      LIBID_CallsLib, 1, 0, 0, u"Broken", kOnlyClass};
  // Starts as a pointer that is not null, so the null below proves that the failed load cleared
  // it. It is a raw pointer because a ScopedComPtr would try to release this value.
  ITypeLib* loaded = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadTypeLibrary(kBroken, &loaded), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(LoadTypeLibrary(kLibrary, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace com
