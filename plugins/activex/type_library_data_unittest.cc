// One table of the control's type library as the page sees it: every method and event with
// its DISPID, its parameters' names and kinds and its result. The library the registration
// writes and the type information a container reads through the control's class information
// both answer it entry by entry, and every event the control fires carries the arguments its
// type information names. Also IDispatch's and IProvideClassInfo2's own answers.
#include "plugins/activex/type_library_data.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/type_info_test_support.h"
#include "platform/com/type_information.h"
#include "plugins/activex/host_provider.h"
#include "plugins/activex/quillet_ids.h"
#include "plugins/activex/zazo_dodazeva.h"
#include "plugins/launcher/plugin_module.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace activex {
namespace {

// A parameter as Automation sees it, its kind already turned into a VARTYPE.
struct Param {
  std::string name;
  VARTYPE type;
};
// The common form for the comparison: the handwritten tables, the compiled-in library and the type
// information are all brought into it.
struct Member {
  std::string name;
  DISPID id;
  std::vector<Param> params;
  VARTYPE result;  // VT_BSTR for an [out, retval] text, VT_VOID otherwise
};

// Row i is compared with function i, so the order counts as well as the content. GetVersion has no
// parameters here although its C++ form takes a BSTR*: the type information shows that pointer as
// the return value. The rows are typed out by hand on purpose, so a new method needs one here too.
const std::vector<Member>& Methods() {
  static const std::vector<Member> methods = {
      {"Launch", 1, {{"uid", VT_BSTR}, {"room", VT_BSTR}, {"command", VT_BSTR}}, VT_VOID},
      {"GetVersion", 2, {}, VT_BSTR},
      {"SetDevice", 3, {{"vid", VT_I4}, {"aid", VT_I4}, {"encoder_params", VT_BSTR}}, VT_VOID},
      {"StartPreview", 4, {{"start", VT_BOOL}}, VT_VOID},
      {"StartLive", 5, {{"json", VT_BSTR}}, VT_VOID},
      {"StopLive", 6, {}, VT_VOID},
      {"GetLiveStream", 7, {}, VT_BSTR},
      {"SetVolume", 8, {{"volume", VT_R8}}, VT_VOID},
      {"SetGain", 9, {{"gain", VT_R8}}, VT_VOID},
      {"SetEqualizerMode", 10, {{"mode", VT_I4}}, VT_VOID},
      {"GetSystemInfo", 11, {}, VT_BSTR},
      {"SendIMMessage", 12, {{"json", VT_BSTR}}, VT_VOID},
      {"StartLiveByAlias", 13, {{"json", VT_BSTR}}, VT_VOID},
      {"SetInfo", 14, {{"json", VT_BSTR}}, VT_VOID},
      {"SetDeviceV2",
       15,
       {{"vid", VT_I4}, {"aid", VT_I4}, {"sid", VT_I4}, {"encoder_params", VT_BSTR}},
       VT_VOID},
      {"PlayRtpByAlias", 16, {{"json", VT_BSTR}, {"params", VT_BSTR}}, VT_VOID},
      {"SetPlayVolume", 17, {{"volume", VT_R8}}, VT_VOID},
      {"SetAudioCaptureDevice", 18, {{"aid", VT_I4}}, VT_VOID},
      {"SetSpeakerDevice", 19, {{"sid", VT_I4}}, VT_VOID},
      {"SetMixerOpen", 20, {{"status", VT_BOOL}}, VT_VOID},
      {"StopPlayRtp", 21, {}, VT_VOID},
  };
  return methods;
}

// The order matters twice: for the comparison by index, and in the last test as the order in which
// the events are fired.
const std::vector<Member>& Events() {
  static const std::vector<Member> events = {
      {"ReceiveDevices", 1, {{"video", VT_BSTR}, {"audio", VT_BSTR}}, VT_VOID},
      {"OnSetDeviceResult",
       2,
       {{"success", VT_BOOL}, {"desc", VT_BSTR}, {"resolution", VT_BSTR}},
       VT_VOID},
      {"PromptHint", 3, {{"text", VT_BSTR}}, VT_VOID},
      {"ReceiveVolume", 4, {{"volume", VT_R8}}, VT_VOID},
      {"NotifyError", 5, {{"error", VT_I4}, {"desc", VT_BSTR}}, VT_VOID},
      {"ReportStatus", 6, {{"key", VT_BSTR}, {"value", VT_BSTR}}, VT_VOID},
      {"UploadSuccessDone", 7, {{"status", VT_I4}, {"desc", VT_BSTR}}, VT_VOID},
      {"StopDone", 8, {}, VT_VOID},
      {"ReceiveDevicesV2",
       9,
       {{"video", VT_BSTR}, {"audio", VT_BSTR}, {"speakers", VT_BSTR}},
       VT_VOID},
      {"PlayStatus", 10, {{"error", VT_I4}, {"desc", VT_BSTR}}, VT_VOID},
  };
  return events;
}

// The tables' texts are ASCII.
std::string Utf8(const char16_t* text) {
  return std::string(text, text + std::char_traits<char16_t>::length(text));
}
// Makes a copy only; the callers free the BSTR themselves afterwards.
std::string Utf8(BSTR text) { return com::type_info_testing::BstrText(text); }

// What the type information says of one function, in the table's terms.
Member Described(ITypeInfo* info, UINT index, bool dual) {
  Member member;
  FUNCDESC* function = nullptr;
  // On failure an empty member is returned, which ExpectSame then reports as different from its
  // row.
  if (info->GetFuncDesc(index, &function) != S_OK) {
    ADD_FAILURE() << "no function " << index;
    return member;
  }
  member.id = function->memid;
  // In the dispatch view of a dual interface this is the type of the [out, retval] parameter, not
  // the HRESULT.
  member.result = function->elemdescFunc.tdesc.vt;
  EXPECT_EQ(function->funckind, FUNC_DISPATCH);
  EXPECT_EQ(function->invkind, INVOKE_FUNC);
  // The dual interface's functions follow IDispatch's seven in its function table.
  EXPECT_EQ(function->oVft, dual ? static_cast<SHORT>((7 + index) * sizeof(void*)) : 0);
  // Eight places are enough: the longest list is that of SetDeviceV2, its own name and four
  // parameters.
  BSTR names[8] = {};
  UINT count = 0;
  EXPECT_EQ(info->GetNames(function->memid, names, 8, &count), S_OK);
  // GetNames answers the function's name first and its parameters after it, so SetDeviceV2 gives
  // 5. The loop below therefore reads parameter i from place i + 1.
  EXPECT_EQ(count, static_cast<UINT>(function->cParams + 1));
  member.name = Utf8(names[0]);
  for (SHORT i = 0; i < function->cParams; ++i)
    member.params.push_back({Utf8(names[i + 1]), function->lprgelemdescParam[i].tdesc.vt});
  // Only now, since the names were copied into the member just above.
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  // Asks the way back, from the name to the DISPID. The local string provides the writable buffer
  // that LPOLESTR calls for and has to live through the call.
  std::u16string name(member.name.begin(), member.name.end());
  LPOLESTR asked[] = {name.data()};
  MEMBERID id = MEMBERID_NIL;
  EXPECT_EQ(info->GetIDsOfNames(asked, 1, &id), S_OK);
  EXPECT_EQ(id, function->memid);
  // The description belongs to the type information and goes back to it, after the last use of
  // memid.
  info->ReleaseFuncDesc(function);
  return member;
}

// What the compiled-in library says of one function, in the table's terms.
Member Described(const com::TypeLibraryFunction& function) {
  // A function with a named text result, such as GetVersion with "ver", counts as returning
  // VT_BSTR. The parameters start empty and are filled in below.
  Member member{Utf8(function.name), function.id, {}, function.text_result ? VT_BSTR : VT_VOID};
  // Goes by the declared count, so a row whose count is too small turns up as a missing parameter.
  for (std::size_t i = 0; i < function.param_count; ++i)
    member.params.push_back(
        {Utf8(function.params[i].name), com::VariantTypeOf(function.params[i].kind)});
  return member;
}

void ExpectSame(const Member& got, const Member& want) {
  // Puts the member's name into each failure message from here on, which matters as the checks run
  // in a loop over whole tables.
  SCOPED_TRACE(want.name);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.result, want.result);
  // Asserted because the loop indexes both lists. It leaves only this function; the caller goes on
  // with the next member.
  ASSERT_EQ(got.params.size(), want.params.size());
  for (std::size_t i = 0; i < want.params.size(); ++i) {
    EXPECT_EQ(got.params[i].name, want.params[i].name);
    EXPECT_EQ(got.params[i].type, want.params[i].type) << want.params[i].name;
  }
}

// Gives each test a live control, made through the same Create function the class factory is built
// with.
class TypeLibraryDataTest : public ::testing::Test {
 protected:
  TypeLibraryDataTest() {
    // Not an ASSERT, which gtest doesn't allow in a constructor.
    EXPECT_EQ(ZazoDodazeva::Create(IID_IUnknown, control_.ReceiveVoid()), S_OK);
  }

  // The type information of the coclass's interface with exactly these flags.
  com::ScopedComPtr<ITypeInfo> Implemented(INT wanted) {
    // The way a container takes: from the control to its class information, from there to the
    // coclass, and through a reference to the interface's own description.
    com::ScopedComPtr<IProvideClassInfo2> provider;
    com::ScopedComPtr<ITypeInfo> coclass;
    com::ScopedComPtr<ITypeInfo> found;
    EXPECT_EQ(provider.QueryFrom(control_.get()), S_OK);
    EXPECT_EQ(provider->GetClassInfo(coclass.Receive()), S_OK);
    // Two is the number of interfaces the coclass lists. If the coclass couldn't be had, the loop
    // is skipped and the result is empty, which the callers test for.
    for (UINT i = 0; coclass && i < 2; ++i) {
      INT flags = 0;
      HREFTYPE referenced = 0;
      EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
      // Compares all the flags: both interfaces carry IMPLTYPEFLAG_FDEFAULT, so testing for that
      // bit alone would match the event interface as well.
      if (flags != wanted) continue;
      EXPECT_EQ(coclass->GetRefTypeOfImplType(i, &referenced), S_OK);
      EXPECT_EQ(coclass->GetRefTypeInfo(referenced, found.Receive()), S_OK);
    }
    return found;
  }

  // The order of these members is needed: they are destroyed from the last to the first, so the
  // control is released while the module and its folders still exist.
  service_harness::ScopedServiceFolders folders_;
  launcher::PluginModule module_;
  com::ScopedComPtr<IUnknown> control_;
};

TEST_F(TypeLibraryDataTest, TheRegisteredLibraryAndTheClassInformationAnswerOneTable) {
  const com::TypeLibraryDescription& registered = QuilletTypeLibrary();
  // Asserted because entries 0 and 1 are picked out just below.
  ASSERT_EQ(registered.types.size(), 3u);
  // One entry for each interface: its description in the library, the flags that find it through
  // the coclass, and what both must say. The table members are references, which is fine as the
  // tables are static.
  const struct {
    const com::TypeLibraryType& type;
    INT flags;
    const std::vector<Member>& table;
    GUID guid;
    const char* name;
  } interfaces[] = {
      {registered.types[1], IMPLTYPEFLAG_FDEFAULT, Methods(), IID_IZazoDodazeva, "IZazoDodazeva"},
      {registered.types[0], IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, Events(),
       DIID_DZazoDodazevaEvents, "DZazoDodazevaEvents"},
  };
  for (const auto& item : interfaces) {
    SCOPED_TRACE(item.name);
    // Decides which table offsets Described expects, and whether the dual flag has to be set.
    const bool dual = item.type.kind == com::TypeKind::kDualInterface;
    EXPECT_TRUE(item.type.guid == item.guid);
    EXPECT_EQ(Utf8(item.type.name), item.name);
    ASSERT_EQ(item.type.functions.size(), item.table.size());
    com::ScopedComPtr<ITypeInfo> info = Implemented(item.flags);
    ASSERT_TRUE(info);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(attributes->guid == item.guid);
    // The dual interface answers TKIND_DISPATCH as well, because it is described from its dispatch
    // side; only the flag checked next tells the two apart.
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attributes->wTypeFlags & TYPEFLAG_FDUAL, dual ? TYPEFLAG_FDUAL : 0);
    // Asserted before the loop, which asks the type information for as many functions as the table
    // has.
    ASSERT_EQ(static_cast<std::size_t>(attributes->cFuncs), item.table.size());
    info->ReleaseTypeAttr(attributes);
    EXPECT_EQ(com::type_info_testing::DocumentationText(info.get(), MEMBERID_NIL), item.name);
    for (std::size_t i = 0; i < item.table.size(); ++i) {
      // Both sources are held against the same row, first the compiled-in library and then the
      // type information, so agreement with the row also means agreement with each other.
      ExpectSame(Described(item.type.functions[i]), item.table[i]);
      ExpectSame(Described(info.get(), static_cast<UINT>(i), dual), item.table[i]);
    }
  }

  // The coclass and its library.
  com::ScopedComPtr<IProvideClassInfo2> provider;
  ASSERT_EQ(provider.QueryFrom(control_.get()), S_OK);
  com::ScopedComPtr<ITypeInfo> coclass;
  ASSERT_EQ(provider->GetClassInfo(coclass.Receive()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == CLSID_ZazoDodazeva);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  // The dual interface and the event source, the two that Implemented walks through.
  EXPECT_EQ(attributes->cImplTypes, 2);
  coclass->ReleaseTypeAttr(attributes);
  // With the last argument the helper appends the description, so the expected text holds the name
  // and the description with a slash between them.
  EXPECT_EQ(com::type_info_testing::DocumentationText(coclass.get(), MEMBERID_NIL, true),
            "ZazoDodazeva / ZazoDodazeva Class");
  com::ScopedComPtr<ITypeLib> library;
  ASSERT_EQ(coclass->GetContainingTypeLib(library.Receive(), nullptr), S_OK);
  TLIBATTR* library_attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&library_attributes), S_OK);
  EXPECT_TRUE(library_attributes->guid == LIBID_QuilletLib);
  // Version 1.0 and locale 0x0409 are also what the registered keys "1.0" and "409" say.
  EXPECT_EQ(library_attributes->wMajorVerNum, 1);
  EXPECT_EQ(library_attributes->wMinorVerNum, 0);
  EXPECT_EQ(library_attributes->lcid, 0x0409u);
  library->ReleaseTLibAttr(library_attributes);
  EXPECT_EQ(com::type_info_testing::DocumentationText(library.get(), -1), "QuilletLib");
}

TEST_F(TypeLibraryDataTest, IDispatchAndClassInformationAnswerFromTheTypeInformation) {
  com::ScopedComPtr<IDispatch> dispatch;
  ASSERT_EQ(dispatch.QueryFrom(control_.get()), S_OK);
  UINT count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  // One description only, so index 0 is valid and index 1, tried below, is already out of range.
  EXPECT_EQ(count, 1u);
  com::ScopedComPtr<ITypeInfo> info;
  ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == IID_IZazoDodazeva);
  info->ReleaseTypeAttr(attributes);
  // Starts from a value that is neither null nor a real object, so the check after the failed call
  // shows that the result was cleared.
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr), E_POINTER);
  EXPECT_EQ(dispatch->GetTypeInfoCount(nullptr), E_POINTER);

  // IDispatch finds a method's parameters by name too, as its type information does.
  std::u16string names[] = {u"setdevicev2", u"SID", u"nope"};
  // The method comes first and the names of its parameters follow, as GetIDsOfNames expects. The
  // strings above own the buffers.
  LPOLESTR asked[] = {names[0].data(), names[1].data(), names[2].data()};
  DISPID ids[3] = {};
  // Only the first two names are asked for. The method answers its DISPID 15, and a parameter
  // answers its position from zero: vid 0, aid 1, sid 2. Upper and lower case make no difference.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, asked, 2, LOCALE_USER_DEFAULT, ids), S_OK);
  EXPECT_EQ(ids[0], 15);
  EXPECT_EQ(ids[1], 2);
  // Starting at the third entry makes "nope" the method's name. An unknown name fails the call and
  // still fills its place, with DISPID_UNKNOWN.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, asked + 2, 1, LOCALE_USER_DEFAULT, ids),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // The first argument is reserved and has to be IID_NULL; another id is refused even though the
  // name is known.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, asked, 1, LOCALE_USER_DEFAULT, ids),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, ids), E_POINTER);

  com::ScopedComPtr<IProvideClassInfo2> provider;
  ASSERT_EQ(provider.QueryFrom(control_.get()), S_OK);
  GUID source = GUID_NULL;
  EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == DIID_DZazoDodazevaEvents);
  // The variable still holds the event interface's id from the call before, so the next check
  // proves that a failing call clears it.
  EXPECT_EQ(provider->GetGUID(0, &source), E_INVALIDARG);
  EXPECT_TRUE(source == GUID_NULL);
  EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  EXPECT_EQ(provider->GetClassInfo(nullptr), E_POINTER);
}

// A sink that checks each event against the event interface's type information.
class CheckingSink : public com::ComObject<IDispatch> {
 public:
  explicit CheckingSink(ITypeInfo* events) : events_(events) {}

  // The events in the order they arrived; the test reads them after firing.
  std::vector<std::string> names;

  // The sink offers no type information and looks up no names: an event reaches it by DISPID
  // through Invoke.
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    TYPEATTR* attributes = nullptr;
    EXPECT_EQ(events_->GetTypeAttr(&attributes), S_OK);
    // Copied out first, because the attributes are given back on the next line.
    const UINT count = attributes->cFuncs;
    events_->ReleaseTypeAttr(attributes);
    // Looks through all functions for the one with this DISPID. An event with an unknown id adds
    // no name, and the test notices that when it compares the lists.
    for (UINT i = 0; i < count; ++i) {
      FUNCDESC* function = nullptr;
      EXPECT_EQ(events_->GetFuncDesc(i, &function), S_OK);
      if (function->memid == id) {
        BSTR name = nullptr;
        events_->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
        names.push_back(Utf8(name));
        SysFreeString(name);
        // Doesn't stop on a difference, which is why the loop below is bounded by both counts and
        // stays inside both arrays.
        EXPECT_EQ(params->cArgs, static_cast<UINT>(function->cParams)) << names.back();
        // Automation's order: the last parameter first.
        for (UINT a = 0; a < params->cArgs && a < static_cast<UINT>(function->cParams); ++a) {
          // For NotifyError with two arguments, a = 0 reads rgvarg[1] and expects the VT_I4 of
          // error, and a = 1 reads rgvarg[0] and expects the VT_BSTR of desc.
          EXPECT_EQ(params->rgvarg[params->cArgs - 1 - a].vt,
                    function->lprgelemdescParam[a].tdesc.vt)
              << names.back() << " argument " << a;
        }
      }
      // Outside the comparison, so that the descriptions of functions that don't match are given
      // back too.
      events_->ReleaseFuncDesc(function);
    }
    return S_OK;
  }

 private:
  // Answers the event interface's own id with the IDispatch pointer: a dispinterface has no slots
  // beyond those of IDispatch.
  void* CastTo(REFIID iid) override {
    return iid == IID_IDispatch || iid == DIID_DZazoDodazevaEvents ? static_cast<IDispatch*>(this)
                                                                   : nullptr;
  }

  // What Invoke checks against, held for the sink's whole life.
  const com::ScopedComPtr<ITypeInfo> events_;
};

TEST_F(TypeLibraryDataTest, EveryFiredEventCarriesTheArgumentsItsTypeInformationNames) {
  com::ScopedComPtr<ITypeInfo> events = Implemented(IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ASSERT_TRUE(events);
  com::ScopedComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(container.QueryFrom(control_.get()), S_OK);
  com::ScopedComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DZazoDodazevaEvents, point.Receive()), S_OK);
  // The raw pointer is kept to read the names; the scoped pointer below holds the sink until the
  // end of the test.
  CheckingSink* sink = new CheckingSink(events.get());
  com::ScopedComPtr<IDispatch> hold(sink);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);

  com::ScopedComPtr<IZazoDodazeva> control;
  ASSERT_EQ(control.QueryFrom(control_.get()), S_OK);
  // The downcast is valid because the fixture made this object with ZazoDodazeva::Create. The
  // provider is then called directly, so no device or stream is needed to fire the events.
  HostProvider provider(static_cast<ZazoDodazeva*>(control.get()));
  const launcher::DeviceList devices = {{1u, "usb#1", "Cam"}};
  // One call for each event, in DISPID order. The empty lists have to arrive as text arguments as
  // well, or the count or type check in the sink would fail.
  provider.ReceiveDevices(devices, {});
  provider.OnSetDeviceResult(true, u"d", u"i");
  provider.PromptHint(u"p");
  provider.ReceiveVolume(0.5);
  provider.NotifyError(3, u"e");
  provider.ReportStatus("k", "v");
  provider.UploadSuccessDone(1000, u"u");
  provider.StopDone();
  provider.ReceiveDevicesV2(devices, {}, {});
  provider.PlayStatus(7, u"s");
  std::vector<std::string> expected;
  // The names come from the table, so a new event needs a row there and a call above at the same
  // place.
  for (const Member& event : Events()) expected.push_back(event.name);
  // Comparing whole lists also catches an event that is lost, doubled or out of order.
  EXPECT_EQ(sink->names, expected);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace activex
