// sarvo.so as a browser loads it: its exports and plug-in functions, the page's calls with
// their argument conversions through the fake service, events as page-script calls (run by
// node after the browser's URL decoding), the site lock, the instance's end, and the module's
// registration.
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/strings/super_fast_hash.h"
#include "platform/winstub/win32.h"
#include "testing/browser_host/launcher_fixture.h"
#include "testing/browser_host/np_browser.h"
#include "testing/browser_host/view_surface.h"

namespace browser_host {
namespace {

// The page that Open uses when a test names none. Its host lies under sorvetil.local, one of the
// domains the site-lock test sees accepted; on a page elsewhere the same calls would send nothing.
constexpr char kNpapiPage[] = "http://live.sorvetil.local/room/7";

// One-letter makers keep the argument tables below to one line a case.
PageValue S(const std::string& text) { return PageValue::Text(text); }
PageValue I(int32_t value) { return PageValue::Int(value); }
PageValue D(double value) { return PageValue::Double(value); }
PageValue B(bool value) { return PageValue::Bool(value); }
PageValue N() { return PageValue::Null(); }
PageValue O() { return PageValue::Object(); }

// The output of a command run without a shell; "" when it cannot run.
std::string Output(const std::string& command) {
  std::string out;
  // popen hands the text to the shell, so callers put paths in single quotes. Only standard output
  // is caught, and the exit status is dropped: a failing command shows as short or empty output.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appending by length keeps NUL bytes. fread returns 0 at the end of the output and on a read
    // error alike, so both end the loop.
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Counts this process's threads through /proc, where each has one directory named by its number;
// skipping names that start with a dot leaves out "." and "..". The result is 0 when the directory
// can't be opened.
int CountThreads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Puts one NpBrowser next to the fake service. Calls into the plug-in go through host_->RunOnUI,
// because the browser takes them on its UI thread only; the recorded page calls and rectangles are
// behind a lock, so the helpers read them straight from the test's thread.
class NpapiHostTest : public FakeServiceFixture {
 protected:
  NpapiHostTest() {
    KeepModuleLoaded(SARVO_MODULE);
    host_->RunOnUI([this] { browser_ = std::make_unique<NpBrowser>(); });
  }

  ~NpapiHostTest() override {
    // Destroys the browser on the thread that made it. This has to happen here, since the base
    // class's destructor runs after this body and host_ must still be there.
    host_->RunOnUI([this] { browser_.reset(); });
  }

  // Loads the module and makes an instance for the page. A failed ASSERT leaves only the lambda:
  // the steps after it are skipped, but the calling test goes on with the failure recorded.
  void Open(const std::string& page = kNpapiPage) {
    host_->RunOnUI([&] {
      ASSERT_EQ(browser_->Load(SARVO_MODULE), NPERR_NO_ERROR);
      ASSERT_EQ(browser_->New(page), NPERR_NO_ERROR);
      ASSERT_NE(browser_->object(), nullptr);
    });
  }

  PageValue Call(const std::string& method, const std::vector<PageValue>& args = {},
                 bool* returned = nullptr) {
    PageValue result;
    // The lambda writes to locals by reference and the result is read on the next line, so this
    // relies on RunOnUI returning only after the task has run.
    host_->RunOnUI([&] { result = browser_->Invoke(method, args, returned); });
    return result;
  }

  // Launches and waits until the service has recorded a first message. A test that needs its own
  // script calls SetScript before this.
  void LaunchAndConnect() {
    Call("Launch", {S("123"), S("7")});
    ASSERT_TRUE(WaitForEvents("message", 1));
  }

  // The count is the total since the browser was made, not since the last wait, so a later wait in
  // the same test must add the earlier calls: 9 first, then 10 for one more.
  bool WaitForPageCalls(size_t count) {
    return PollUntil([&] { return browser_->get_url_count() >= count; });
  }

  std::vector<std::string> PageCallUrls() {
    std::vector<std::string> urls;
    for (const GetUrlCall& call : browser_->get_url_calls()) {
      // Checks the target of every recorded call on the way, so tests that compare only the URLs
      // still notice a call aimed at another frame.
      EXPECT_EQ(call.target, "_self") << call.url;
      urls.push_back(call.url);
    }
    return urls;
  }

  std::unique_ptr<NpBrowser> browser_;  // The UI thread only.
};

// ---- Exports and plug-in functions ----

NPError CallGetEntryPoints(void* entry, NPPluginFuncs* functions) {
  return reinterpret_cast<NPError (*)(NPPluginFuncs*)>(entry)(functions);
}

// Drives the exports and the function table directly, past NpBrowser's own helpers, to pin the
// exact result of each, above all for a null instance.
TEST_F(NpapiHostTest, ExportsAndPluginFunctionsAnswerTheirResults) {
  Open();
  host_->RunOnUI([&] {
    void* entry = browser_->Symbol("NP_GetEntryPoints");
    auto initialize = reinterpret_cast<NPError (*)(NPNetscapeFuncs*)>(
        browser_->Symbol("NP_Initialize"));
    auto mime = reinterpret_cast<const char* (*)()>(browser_->Symbol("NP_GetMIMEDescription"));
    auto shutdown = reinterpret_cast<NPError (*)()>(browser_->Symbol("NP_Shutdown"));
    ASSERT_TRUE(entry && initialize && mime && shutdown);

    NPPluginFuncs table = {};
    EXPECT_EQ(CallGetEntryPoints(entry, nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // One byte below the smallest size that is accepted. The refused table must stay as it was,
    // which newp still being null shows; with 120 the same table is filled as far as setvalue.
    table.size = 119;
    EXPECT_EQ(CallGetEntryPoints(entry, &table), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(table.newp, nullptr);
    table.size = 120;
    EXPECT_EQ(CallGetEntryPoints(entry, &table), NPERR_NO_ERROR);
    EXPECT_EQ(table.version, 27);
    EXPECT_EQ(table.javaClass, nullptr);
    EXPECT_NE(table.setvalue, nullptr);

    EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // Changes a copy, so the browser's own table keeps its version. The high byte is the major
    // version: 256 is 1.0 and refused, while 255 is 0.255 and accepted, since a higher minor
    // version is compatible.
    NPNetscapeFuncs newer = browser_->browser_functions();
    newer.version = 256;
    EXPECT_EQ(initialize(&newer), NPERR_INCOMPATIBLE_VERSION_ERROR);
    newer.version = 255;
    EXPECT_EQ(initialize(&newer), NPERR_NO_ERROR);
    EXPECT_STREQ(mime(), "application/dravu-zazo_dodazeva-plugin");
    // The instance is still alive at this point, and the calls below go on using it: NP_Shutdown
    // called by itself must not take it away.
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);

    const NPPluginFuncs& f = browser_->plugin_functions();
    NPP none = nullptr;
    NPP instance = browser_->instance();
    NPStream stream = {};
    char buffer[8] = {};
    uint16_t stream_type = 0;
    // Results are widened to 64 bits so that error codes, byte counts and event answers fit one
    // table. For a null instance most entries answer 2, the invalid-instance error, even write
    // ready and write, whose results are otherwise counts; event answers 0. With an instance,
    // write claims the whole length it is given, 8 for 8 and 0 for 0.
    struct Row {
      const char* what;
      int64_t got;
      int64_t expected;
    } rows[] = {
        {"new, null instance", f.newp(nullptr, none, 1, 0, nullptr, nullptr, nullptr), 2},
        {"destroy, null instance", f.destroy(none, nullptr), 2},
        {"set window, null instance", f.setwindow(none, nullptr), 2},
        {"set window, null window", f.setwindow(instance, nullptr), 1},
        {"new stream, null", f.newstream(none, nullptr, &stream, 0, &stream_type), 2},
        {"new stream", f.newstream(instance, nullptr, &stream, 0, &stream_type), 0},
        {"destroy stream, null", f.destroystream(none, &stream, 0), 2},
        {"destroy stream", f.destroystream(instance, &stream, 0), 0},
        {"set value, null", f.setvalue(none, NPNVWindowNPObject, nullptr), 2},
        {"set value", f.setvalue(instance, NPNVWindowNPObject, nullptr), 0},
        {"write ready, null", f.writeready(none, &stream), 2},
        {"write ready", f.writeready(instance, &stream), 0x0FFFFFFF},
        {"write, null", f.write(none, &stream, 0, 8, buffer), 2},
        {"write", f.write(instance, &stream, 0, 8, buffer), 8},
        {"write 0", f.write(instance, &stream, 0, 0, buffer), 0},
        {"get value, null", f.getvalue(none, NPPVpluginNameString, nullptr), 2},
        {"get value 3", f.getvalue(instance, NPPVpluginWindowBool, buffer), 1},
        {"get value 99", f.getvalue(instance, static_cast<NPPVariable>(99), buffer), 1},
        {"event, null", f.event(none, nullptr), 0},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;
    // These three return nothing, so the check is only that they come back.
    f.asfile(instance, &stream, "x");
    f.print(instance, nullptr);
    f.urlnotify(instance, "x", 0, nullptr);

    const char* text = nullptr;
    EXPECT_EQ(f.getvalue(instance, NPPVpluginNameString, &text), 0);
    EXPECT_STREQ(text, "sarvo.dll");
    EXPECT_EQ(f.getvalue(instance, NPPVpluginDescriptionString, &text), 0);
    EXPECT_STREQ(text, "voZazevaz QD plugin 1.4.0.1");
    NPObject* object = nullptr;
    // Taken before the call, because get value adds a reference that the caller owns.
    const uint32_t references = browser_->object()->referenceCount;
    EXPECT_EQ(f.getvalue(instance, NPPVpluginScriptableNPObject, &object), 0);
    EXPECT_EQ(object, browser_->object());
    EXPECT_EQ(object->referenceCount, references + 1);  // retained for the caller
    // Gives that reference back. Without this the object would keep one reference too many and
    // outlive the instance's end.
    browser_->browser_functions().releaseobject(object);
  });
}

TEST_F(NpapiHostTest, ModulesExportOnlyTheirEntryPoints) {
  // Collects the names a module defines in its dynamic symbol table. They go into a set, so the
  // order in which the linker wrote them doesn't matter.
  auto exports = [](const std::string& module) {
    std::set<std::string> names;
    // The -W option stops readelf from folding or cutting long lines, which the split into fields
    // depends on.
    std::istringstream table(Output("readelf --dyn-syms -W '" + module + "'"));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      // Splits the line at white space. A line such as "12: 0000000000001230 45 FUNC GLOBAL
      // DEFAULT 13 NP_Shutdown" has section 13 in field 6 and the name in field 7. The heading's
      // first field also ends in a colon, so it is told apart by "Ndx"; a symbol with "UND" there
      // is imported, not exported.
      std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
      // Num: Value Size Type Bind Vis Ndx Name; defined symbols have a section index.
      if (f.size() >= 8 && f[0].back() == ':' && f[6] != "UND" && f[6] != "Ndx") names.insert(f[7]);
    }
    return names;
  };
  // Whole sets are compared, so one extra visible symbol fails the test just as a missing entry
  // point does.
  EXPECT_EQ(exports(SARVO_MODULE),
            (std::set<std::string>{"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown",
                                   "NP_GetMIMEDescription", "InstallPlugin", "UnInstallPlugin"}));
  EXPECT_EQ(exports(QUILLET_MODULE),
            (std::set<std::string>{"DllRegisterServer", "DllUnregisterServer", "DllInstall",
                                   "DllCanUnloadNow", "DllGetClassObject"}));
}

// Set when the plug-in calls the entry placed past the table's stated size. A real function there
// turns such a call into a plain test failure, where a null entry would crash.
bool g_beyond_called = false;
NPObject* BeyondTheTable(NPP, NPClass*) {
  g_beyond_called = true;
  return nullptr;
}

// A browser with a table that ends before create-object: the plug-in copies what the size
// covers and never calls an entry beyond it.
TEST_F(NpapiHostTest, ShortBrowserTableIsCopiedBySize) {
  host_->RunOnUI([&] {
    NPNetscapeFuncs& table = browser_->browser_functions();
    // The offset of createobject is the number of bytes before it, so that entry is the first one
    // the size doesn't cover. The table is changed before Load, which is when the plug-in gets it.
    table.size = offsetof(NPNetscapeFuncs, createobject);
    table.createobject = &BeyondTheTable;
    ASSERT_EQ(browser_->Load(SARVO_MODULE), NPERR_NO_ERROR);
    // With no way to create its object, the plug-in has to fail the instance, and the block count
    // below shows that the failure leaves no browser memory held.
    EXPECT_EQ(browser_->New(kNpapiPage), NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_FALSE(g_beyond_called);
    EXPECT_EQ(browser_->live_blocks(), 0);
  });
}

// ---- The page's methods ----

TEST_F(NpapiHostTest, EveryMethodReachesTheService) {
  Open();
  // GetVersion needs no Launch (and no service).
  EXPECT_EQ(Call("GetVersion").text, "6.0.0.1");
  // The type is checked as well as the text, because a result left unset also has an empty text.
  // For GetLiveStream before any stream it is the only difference between an empty answer and
  // none.
  EXPECT_EQ(Call("GetVersion").type, NPVariantType_String);
  EXPECT_EQ(Call("GetLiveStream").text, "");
  EXPECT_EQ(Call("GetLiveStream").type, NPVariantType_String);
  // The last step waits for SetInfo, which is also the last call made below, so the script isn't
  // finished before all the messages are in.
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_GetStream", List("stream-9")),
                 WaitFor("MSG_SetInfo")));
  Call("Launch", {S("123"), S("7"), S("cmd")});
  ASSERT_TRUE(WaitForReceived(1));
  // Non-ASCII text with inner quotes must reach the service unchanged.
  const std::string im = "{\"text\":\"你好 \\\"世界\\\"\"}";
  // The service sends no device list in this test, and the device numbers reach it as empty texts;
  // only the settings text goes through as given.
  Call("SetDevice", {I(1), I(2), S("{\"protocol\":1}")});
  Call("SetDeviceV2", {I(1), I(2), I(3), S("{}")});
  Call("SetAudioCaptureDevice", {I(2)});
  Call("SetSpeakerDevice", {I(3)});
  Call("StartPreview", {B(false)});
  Call("SetMixerOpen", {B(true)});
  Call("StartLive", {S("{\"stream_id\":\"直播间\"}")});
  Call("StartLiveByAlias", {S("{\"alias\":\"别名\"}")});
  Call("StopLive");
  Call("PlayRtpByAlias", {S("{\"alias\":\"a\"}"), S("{\"volume\":1}")});
  Call("StopPlayRtp");
  Call("SetVolume", {D(0.5)});
  Call("SetPlayVolume", {D(0.25)});
  Call("SetGain", {D(2.5)});
  Call("SetEqualizerMode", {I(3)});
  Call("SendIMMessage", {S(im)});
  Call("SetInfo", {S("{\"cs_id\":5}")});
  // The messages in the order of the calls. Launch's texts become numbers, "123" a 64-bit one, and
  // the message also carries 520 and 390, which the page didn't pass.
  const std::vector<std::string> expected = {
      Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "cmd", 520, 390)),
      Wire("MSG_Set_Device", List("", "", "{\"protocol\":1}")),
      Wire("MSG_Set_DeviceV2", List("", "", "", "{}")),
      Wire("MSG_Set_AudioCaptureDevice", List("")),
      Wire("MSG_Set_SpeakerDevice", List("")),
      Wire("MSG_Capture", List(false)),
      Wire("MSG_Set_MixerOpen", List(true)),
      Wire("MSG_StartLive", List("{\"stream_id\":\"直播间\"}")),
      Wire("MSG_StartLiveByAlias", List("{\"alias\":\"别名\"}")),
      Wire("MSG_StopLive", List()),
      Wire("MSG_PlayRtpByAlias", List("{\"alias\":\"a\"}", "{\"volume\":1}")),
      Wire("MSG_StopPlayRtp", List()),
      Wire("MSG_Volume", List(0.5)),
      Wire("MSG_PlayVolume", List(0.25)),
      Wire("MSG_Gain", List(2.5)),
      Wire("MSG_EqualizerMode", List(3)),
      Wire("MSG_IMMessage", List(im)),
      Wire("MSG_SetInfo", List("{\"cs_id\":5}")),
  };
  ASSERT_TRUE(WaitForReceived(expected.size()));
  EXPECT_EQ(Received(), expected);
  // The answered stream arrives on the UI thread's next tasks.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // The stream is sent from the service at its own time, so this asks again every 5 ms until the
  // deadline. A timeout just ends the loop, and the check after it reports the failure.
  while (Call("GetLiveStream").text != "stream-9" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Call("GetLiveStream").text, "stream-9");
  const PageValue info = Call("GetSystemInfo");
  EXPECT_EQ(info.type, NPVariantType_String);
  EXPECT_TRUE(sorvetil::peer_process::ParseJson(info.text).has_value()) << info.text;
  // The instance is still alive here, so a count of zero means that it keeps no browser memory
  // between calls and that the returned strings have been freed.
  host_->RunOnUI([&] { EXPECT_EQ(browser_->live_blocks(), 0); });
}

// The argument cases: missing and extra arguments, each conversion, as the service gets them.
TEST_F(NpapiHostTest, ArgumentsAreConvertedOrTheCallDoesNothing) {
  Open();
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Call("Launch", {S("1")});  // one argument: nothing
  Call("Launch", {S("1"), S("2")});
  ASSERT_TRUE(WaitForReceived(1));
  // The first message belongs to the second Launch, which proves that the one with a single
  // argument sent nothing. The absent third argument goes as an empty text.
  EXPECT_EQ(Received()[0], Wire("MSG_InitPlugin", List(Json::Int64(1), 2, "", 520, 390)));
  struct Case {
    const char* method;
    std::vector<PageValue> args;
    const char* wire;  // nullptr: nothing sent
  };
  // Too few arguments send nothing and extra ones are ignored. Where a number is wanted, text,
  // bool, null and object give 0. Doubles are cut toward zero, so -2.9 gives -2, and keep their
  // low 32 bits: 4294967297 is 2^32 + 1 and gives 1. A flag given as a number is cut first, so 0.5
  // is false and -1.5, being -1, is true. StartPreview sends only for false. Where text is wanted,
  // other types give an empty one.
  const std::vector<Case> cases = {
      {"SetVolume", {I(1)}, "MSG_Volume [1.0]"},
      {"SetVolume", {S("0.5")}, "MSG_Volume [0.0]"},
      {"SetVolume", {B(true)}, "MSG_Volume [0.0]"},
      {"SetVolume", {D(0.125), S("extra"), I(9)}, "MSG_Volume [0.125]"},
      {"SetVolume", {}, nullptr},
      {"SetGain", {N()}, "MSG_Gain [0.0]"},
      {"SetPlayVolume", {O()}, "MSG_PlayVolume [0.0]"},
      {"SetEqualizerMode", {D(2.9)}, "MSG_EqualizerMode [2]"},
      {"SetEqualizerMode", {D(-2.9)}, "MSG_EqualizerMode [-2]"},
      {"SetEqualizerMode", {D(4294967297.0)}, "MSG_EqualizerMode [1]"},
      {"SetEqualizerMode", {D(std::nan(""))}, "MSG_EqualizerMode [0]"},
      {"SetEqualizerMode", {D(1e300)}, "MSG_EqualizerMode [0]"},
      {"SetEqualizerMode", {I(-7)}, "MSG_EqualizerMode [-7]"},
      {"SetEqualizerMode", {S("3")}, "MSG_EqualizerMode [0]"},
      {"StartPreview", {B(false)}, "MSG_Capture [false]"},
      {"StartPreview", {I(0)}, "MSG_Capture [false]"},
      {"StartPreview", {D(0.5)}, "MSG_Capture [false]"},  // int(0.5) is 0
      {"StartPreview", {S("true")}, "MSG_Capture [false]"},
      {"StartPreview", {B(true)}, nullptr},
      {"StartPreview", {I(2)}, nullptr},
      {"StartPreview", {}, nullptr},
      {"SetMixerOpen", {B(true)}, "MSG_Set_MixerOpen [true]"},
      {"SetMixerOpen", {D(-1.5)}, "MSG_Set_MixerOpen [true]"},
      {"SetMixerOpen", {N()}, "MSG_Set_MixerOpen [false]"},
      {"SetDevice", {I(12345), I(678)}, "MSG_Set_Device [\"\",\"\",\"\"]"},
      {"SetDevice", {I(1), I(2), S("p")}, "MSG_Set_Device [\"\",\"\",\"p\"]"},
      {"SetDevice", {I(1), I(2), I(3)}, "MSG_Set_Device [\"\",\"\",\"\"]"},
      {"SetDevice", {I(1)}, nullptr},
      {"SetDeviceV2", {I(1), I(2)}, nullptr},
      {"SetDeviceV2", {I(1), I(2), I(3)}, "MSG_Set_DeviceV2 [\"\",\"\",\"\",\"\"]"},
      {"StartLive", {I(5)}, "MSG_StartLive [\"\"]"},
      {"StartLive", {}, nullptr},
      {"SendIMMessage", {S("")}, "MSG_IMMessage [\"\"]"},
      {"SendIMMessage", {}, nullptr},
      {"StartLiveByAlias", {}, nullptr},
      {"PlayRtpByAlias", {S("a")}, nullptr},
      {"PlayRtpByAlias", {S("a"), S("b"), S("c")}, "MSG_PlayRtpByAlias [\"a\",\"b\"]"},
      {"PlayRtpByAlias", {S("a"), D(1)}, "MSG_PlayRtpByAlias [\"a\",\"\"]"},
      {"SetInfo", {}, nullptr},
      {"SetAudioCaptureDevice", {}, nullptr},
      {"SetSpeakerDevice", {}, nullptr},
  };
  // Starts from what has already arrived, so that the final comparison covers the whole record and
  // not just the cases.
  std::vector<std::string> expected = Received();
  for (const Case& c : cases) {
    bool returned = false;
    const PageValue result = Call(c.method, c.args, &returned);
    // A call that sends nothing still answers true with an unset result, so the page sees no
    // difference; only the service's record shows it.
    EXPECT_TRUE(returned) << c.method;
    EXPECT_EQ(result.type, NPVariantType_Void) << c.method;
    // A case with no wire text adds nothing here, so a message sent by mistake shifts the record
    // and fails the comparison.
    if (c.wire) expected.push_back(c.wire);
  }
  // A marker after the cases: everything before it has arrived.
  Call("SetInfo", {S("end")});
  expected.push_back("MSG_SetInfo [\"end\"]");
  ASSERT_TRUE(WaitForReceived(expected.size()));
  EXPECT_EQ(Received(), expected);
}

TEST_F(NpapiHostTest, UnknownNamesAnswerTrueAndLeaveTheResult) {
  Open();
  host_->RunOnUI([&] {
    EXPECT_TRUE(browser_->HasMethod("Launch"));
    EXPECT_TRUE(browser_->HasMethod("SetInfo"));
    EXPECT_FALSE(browser_->HasMethod("launch"));
    EXPECT_FALSE(browser_->HasMethod("Nope"));
    bool returned = false;
    // An unknown name counts as handled: the plug-in answers true and sets no result.
    EXPECT_EQ(browser_->Invoke("Nope", {S("x")}, &returned).type, NPVariantType_Void);
    EXPECT_TRUE(returned);
    NPObject* object = browser_->object();
    NPVariant value;
    // A type set beforehand makes it visible that getProperty answers true without writing a
    // value.
    value.type = NPVariantType_Int32;
    EXPECT_FALSE(object->_class->invokeDefault(object, nullptr, 0, &value));
    EXPECT_FALSE(object->_class->hasProperty(object, nullptr));
    EXPECT_TRUE(object->_class->getProperty(object, nullptr, &value));
    EXPECT_EQ(value.type, NPVariantType_Int32);  // untouched
    EXPECT_TRUE(object->_class->setProperty(object, nullptr, &value));
    EXPECT_TRUE(object->_class->removeProperty(object, nullptr));
    // Version 3 of the class struct is the one that includes enumerate and construct, so a browser
    // may look at both; null says they aren't offered.
    EXPECT_EQ(object->_class->structVersion, 3u);
    EXPECT_EQ(object->_class->enumerate, nullptr);
    EXPECT_EQ(object->_class->construct, nullptr);
  });
}

// Bad input: every method with every variant type, from no argument to one more than the
// most any method takes. Below a method's least count nothing is sent; nothing crashes.
TEST_F(NpapiHostTest, EveryMethodWithEveryTypeAndCount) {
  Open();
  SetScript(List(WaitFor("MSG_InitPlugin")));
  LaunchAndConnect();
  // One value for each of the seven variant types. The text needs its explicit length of 2, as it
  // starts with a NUL, and its second byte is not valid UTF-8; the double is far beyond any
  // integer range.
  const std::vector<PageValue> kinds = {PageValue::Of(NPVariantType_Void), N(), B(true), I(-1),
                                        D(-1e308), S(std::string("\0\xff", 2)), O()};
  // Each method with the least number of arguments at which it acts. A method with 0 has no count
  // that is too low, so the first round of loops skips it.
  const std::vector<std::pair<std::string, uint32_t>> methods = {
      {"GetVersion", 0}, {"SetDevice", 2}, {"SetDeviceV2", 3}, {"SetAudioCaptureDevice", 1},
      {"SetSpeakerDevice", 1}, {"StartPreview", 1}, {"SetMixerOpen", 1}, {"StartLive", 1},
      {"GetLiveStream", 0}, {"GetSystemInfo", 0}, {"SetVolume", 1}, {"SetPlayVolume", 1},
      {"SetGain", 1}, {"SetEqualizerMode", 1}, {"SendIMMessage", 1}, {"StartLiveByAlias", 1},
      {"PlayRtpByAlias", 2}, {"StopPlayRtp", 0}, {"SetInfo", 1}};
  size_t before = Received().size();
  // The first round stays below each least count: the counts add up to 19, so with seven kinds it
  // makes 133 calls, none of which may send anything. The marker then has to be the one new
  // message.
  for (const auto& [method, least] : methods) {
    for (const PageValue& kind : kinds) {
      for (uint32_t count = 0; count < least; ++count) {
        Call(method, std::vector<PageValue>(count, kind));
      }
    }
  }
  Call("SetInfo", {S("marker")});
  ASSERT_TRUE(WaitForReceived(before + 1));
  EXPECT_EQ(Received().back(), "MSG_SetInfo [\"marker\"]");
  EXPECT_EQ(Received().size(), before + 1);
  // The second round goes from the least count up to five arguments. What is sent differs with the
  // kind, so only the plug-in's answer is checked for each call.
  for (const auto& [method, least] : methods) {
    for (const PageValue& kind : kinds) {
      for (uint32_t count = least; count <= 5; ++count) {
        bool returned = false;
        Call(method, std::vector<PageValue>(count, kind), &returned);
        EXPECT_TRUE(returned);
      }
    }
  }
  Call("SetInfo", {S("still here")});
  // The number of messages isn't known after the second round, so this waits for the text of the
  // last one. Its arrival shows that the plug-in and its connection came through all the calls.
  ASSERT_TRUE(WaitForRecord([](const Lines& lines) {
    const Lines messages = Events(lines, "message");
    return !messages.empty() && Wire(messages.back()) == "MSG_SetInfo [\"still here\"]";
  }));
  host_->RunOnUI([&] { EXPECT_EQ(browser_->live_blocks(), 0); });
}

// ---- Events ----

TEST_F(NpapiHostTest, ServiceMessagesBecomeExactPageScriptCalls) {
  Open();
  // Waiting for StartLive holds the messages back until the page has made both of its calls. Each
  // message after it must give exactly one page call.
  SetScript(List(WaitFor("MSG_StartLive"),
                 Send("MSG_Set_Device_Result", List(true, "描述", "640x480")),
                 Send("MSG_Volume", List(0.1)), Send("MSG_StatusReport", List("h", "{\"fps\":25}")),
                 Send("MSG_PlayStatus", List(-1002, "首帧")),
                 Send("MSG_Devices", List(List(Device("v", "Cam", true)), List())),
                 Send("MSG_DevicesV2", List(List(), List(), List(Device("s", "Spk", false)))),
                 Send("MSG_UploadStatus", List(1000, "ok")),
                 Send("MSG_UploadStatus", List(1001, "失败")), Send("MSG_StopDone", List())));
  Call("Launch", {S("123"), S("7")});
  Call("StartLive", {S("{}")});
  ASSERT_TRUE(WaitForPageCalls(9));
  // The page gets a number in place of the service's device id: the hash of the id's text read as
  // a signed 32-bit value, so it can be negative.
  const std::string cam = std::to_string(static_cast<int32_t>(base::Hash("v")));
  const std::string spk = std::to_string(static_cast<int32_t>(base::Hash("s")));
  // These are the exact texts: true goes as 1, 0.1 is written .1 without the leading zero, and
  // quotes inside a text are escaped. MSG_UploadStatus splits by its code, with 1000 going to
  // UploadSuccessDone and 1001 to NotifyError.
  EXPECT_EQ(PageCallUrls(),
            (std::vector<std::string>{
                "javascript:DVPlugin.OnSetDeviceResult(1, \"描述\", \"640x480\")",
                "javascript:DVPlugin.ReceiveVolume(.1)",
                "javascript:DVPlugin.ReportStatus(\"h\",\"{\\\"fps\\\":25}\")",
                "javascript:DVPlugin.PlayStatus(-1002,\"首帧\")",
                "javascript:DVPlugin.ReceiveDevices([{\"id\":" + cam + ",\"name\":\"Cam\"}],[])",
                "javascript:DVPlugin.ReceiveDevicesV2([],[],[{\"id\":" + spk +
                    ",\"name\":\"Spk\"}])",
                "javascript:DVPlugin.UploadSuccessDone(1000,\"ok\")",
                "javascript:DVPlugin.NotifyError(1001,\"失败\")",
                "javascript:DVPlugin.StopDone()",
            }));
  // A refused call is dropped; the next ones still go.
  host_->RunOnUI([&] { browser_->set_refuse_get_url(true); });
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_StopDone", List())));
  Call("Launch", {S("123"), S("7")});
  // A refused call is still recorded, so the total is the nine from before and this StopDone.
  // Memory taken for it must be freed too, as the next check shows.
  ASSERT_TRUE(WaitForPageCalls(10));
  host_->RunOnUI([&] { EXPECT_EQ(browser_->live_blocks(), 0); });
}

// The browser percent-decodes each call and node runs it against a DVPlugin that records its
// arguments: they must be the service's texts, whatever they hold.
TEST_F(NpapiHostTest, NodeRunsTheDecodedCallsWithTheServicesTexts) {
  // Each text strains one step of the quoting. Quotes, backslashes and line ends, U+2028 and
  // U+2029 among them, could break a script literal. The browser decodes %XX before the script
  // runs, so a bare %22 would become a quote and the x() behind it would run; %25%32%32 shows up a
  // second decoding. The NUL text needs its length of 9. The literal is split after \x07 because
  // the letters "de" would be read as more hex digits.
  const std::vector<std::string> texts = {
      "say \"hi\"", "back\\slash", "cr\rlf\nend", "line\xE2\x80\xA8para\xE2\x80\xA9",
      std::string("nul\0after", 9), "100%", "%22);x();//", "\");x();//", "%25%32%32",
      "直播 测试", "tab\tbell\x07" "del\x7f", "%u2028</script>"};
  Json::Value steps = List(WaitFor("MSG_InitPlugin"));
  for (const std::string& text : texts) steps.append(Send("MSG_PlayStatus", List(7, text)));
  steps.append(Send("MSG_StatusReport", List("%41\"", "<b>%0A")));
  steps.append(Send("MSG_Set_Device_Result", List(false, "%22", "\\%")));
  steps.append(Send("MSG_Devices",
                    List(List(Device("a", "<Cam> %41 \"q\" \xE2\x80\xA8", true)), List())));
  SetScript(steps);
  Open();
  LaunchAndConnect();
  // One call for each text and one each for the status report, the device result and the device
  // list.
  const size_t count = texts.size() + 3;
  ASSERT_TRUE(WaitForPageCalls(count));

  Json::Value scripts(Json::arrayValue);
  for (const GetUrlCall& call : browser_->get_url_calls()) {
    EXPECT_EQ(call.url.find('\0'), std::string::npos);
    // Decoded once, as the browser does it, before node sees the script.
    scripts.append(DecodeJavaScriptUrl(call.url));
  }
  const std::string dir = folders_.runtime();
  // The stream is a temporary, so the file is written out and closed at the end of the statement,
  // before node reads it.
  std::ofstream(dir + "-scripts.json") << sorvetil::peer_process::ToJson(scripts);
  // The proxy answers every method name with a function that records the name and its arguments. x
  // counts the times a text got out of its literal and ran as code. A script that throws leaves an
  // "error" entry, so the entries still match the calls by position.
  std::ofstream(dir + "-run.js")
      << "const fs = require('fs');\n"
         "const calls = [];\n"
         "let injected = 0;\n"
         "function x() { injected++; }\n"
         "const DVPlugin = new Proxy({}, {get: (t, name) => (...args) => calls.push([name, ...args])});\n"
         "for (const s of JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))) {\n"
         "  try { eval(s); } catch (e) { calls.push(['error', String(e)]); }\n"
         "}\n"
         "process.stdout.write(JSON.stringify({calls, injected}));\n";
  const std::string out = Output("node '" + dir + "-run.js' '" + dir + "-scripts.json'");
  const std::optional<Json::Value> result = sorvetil::peer_process::ParseJson(out);
  ASSERT_TRUE(result.has_value()) << "node printed: " << out;
  EXPECT_EQ((*result)["injected"].asInt(), 0);
  const Json::Value& calls = (*result)["calls"];
  ASSERT_EQ(calls.size(), count);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(calls[Json::ArrayIndex(i)][0].asString(), "PlayStatus");
    EXPECT_EQ(calls[Json::ArrayIndex(i)][1].asInt(), 7);
    // The whole string is compared, including any NUL and what follows it.
    EXPECT_EQ(calls[Json::ArrayIndex(i)][2].asString(), texts[i]) << i;
  }
  // The three other messages follow the texts in the order they were scripted, at offsets 0, 1 and
  // 2 after them.
  const Json::Value& report = calls[Json::ArrayIndex(texts.size())];
  EXPECT_EQ(report[1].asString(), "%41\"");
  EXPECT_EQ(report[2].asString(), "<b>%0A");
  const Json::Value& device_result = calls[Json::ArrayIndex(texts.size() + 1)];
  EXPECT_EQ(device_result[0].asString(), "OnSetDeviceResult");
  EXPECT_EQ(device_result[1].asInt(), 0);
  EXPECT_EQ(device_result[2].asString(), "%22");
  EXPECT_EQ(device_result[3].asString(), "\\%");
  const Json::Value& devices = calls[Json::ArrayIndex(texts.size() + 2)];
  EXPECT_EQ(devices[0].asString(), "ReceiveDevices");
  EXPECT_EQ(devices[1][0]["name"].asString(), "<Cam> %41 \"q\" \xE2\x80\xA8");
  EXPECT_EQ(devices[1][0]["id"].asInt(), static_cast<int32_t>(base::Hash("a")));
  EXPECT_EQ(devices[2].size(), 0u);
}

// ---- Site lock, drawing and the instance's end ----

TEST_F(NpapiHostTest, PagesOffTheDomainsCallNothingButGetVersion) {
  // Each address only resembles an accepted one: the domain at the front of a longer host, without
  // a dot before it, behind an encoded dot, or in the query. Others have a scheme that isn't http
  // or https, and the last is empty.
  for (const char* page : {"http://evil.example/", "https://sorvetil.local.evil.example/",
                           "http://evilsorvetil.local/", "file:///home/page.html",
                           "ftp://sorvetil.local/", "http://sorvetil.local%2eevil.example/",
                           "http://user@evil.example/?sorvetil.local", ""}) {
    SCOPED_TRACE(page);
    Open(page);
    Call("Launch", {S("123"), S("7")});
    Call("StartLive", {S("{}")});
    EXPECT_EQ(Call("GetVersion").text, "6.0.0.1");
    EXPECT_EQ(Call("GetSystemInfo").type, NPVariantType_Void);
    EXPECT_EQ(Call("GetLiveStream").type, NPVariantType_Void);
    host_->RunOnUI([&] {
      // The instance goes before its module, whose code has to be loaded to end it. Each page then
      // starts with a fresh load.
      browser_->Destroy();
      browser_->Unload();
    });
  }
  // The bare domain is accepted, and so is a deeper host under the second domain, with https, a
  // port, a query and a fragment.
  for (const char* page : {"http://sorvetil.local/", "https://a.b.sorvetil.test:8443/x?y#z"}) {
    SCOPED_TRACE(page);
    Open(page);
    EXPECT_EQ(Call("GetSystemInfo").type, NPVariantType_String);
    host_->RunOnUI([&] {
      browser_->Destroy();
      browser_->Unload();
    });
  }
  // Only the refused pages called Launch, so any service start would have come from one of them.
  EXPECT_TRUE(Starts().empty());
}

TEST_F(NpapiHostTest, PaintWithoutPictureBlacksTheViewAtItsPlace) {
  Open();
  ViewSurface surface(200, 120);
  host_->RunOnUI([&] {
    // A colour that the plug-in doesn't paint here, so pixels it left alone can be told from those
    // it blacked.
    surface.Fill(255, 0, 255);
    EXPECT_EQ(browser_->SetWindow(&surface, 30, 20, 100, 50), NPERR_NO_ERROR);
    EXPECT_EQ(browser_->Paint(surface.dc()), 0);
    NPEvent other = {0x0201, reinterpret_cast<uintptr_t>(surface.dc()), 0};
    EXPECT_EQ(browser_->plugin_functions().event(browser_->instance(), &other), 0);
  });
  // A view of 100 by 50 at 30, 20 ends at 130, 70. The four strips checked after it cover all the
  // rest of the surface, so paint outside the view would be seen on any side.
  EXPECT_TRUE(surface.HasColour(30, 20, 130, 70, 0, 0, 0));
  EXPECT_TRUE(surface.HasColour(0, 0, 200, 20, 255, 0, 255));
  EXPECT_TRUE(surface.HasColour(0, 70, 200, 120, 255, 0, 255));
  EXPECT_TRUE(surface.HasColour(0, 20, 30, 70, 255, 0, 255));
  EXPECT_TRUE(surface.HasColour(130, 20, 200, 70, 255, 0, 255));
  // A dropped picture asks the browser to repaint the view's size at 0, 0.
  SetScript(List(WaitFor("MSG_InitPlugin")));
  LaunchAndConnect();
  Call("StartPreview", {B(false)});
  host_->RunOnUI([&] {
    const std::vector<NPRect> rects = browser_->invalidated();
    // Stops here if nothing was recorded, since back() needs an entry. The rectangle starts at 0,
    // 0 although the view is at 30, 20: it is relative to the view.
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.back().top, 0);
    EXPECT_EQ(rects.back().left, 0);
    EXPECT_GT(rects.back().bottom, 0);
    EXPECT_GT(rects.back().right, 0);
  });
}

// A picture of the service, painted on the browser's paint event and saved.
TEST_F(NpapiHostTest, PaintShowsTheServicesPicture) {
  const std::string frame =
      WriteSolidFrame(folders_.app_data() + "/teal.bgr", 640, 360, 10, 160, 150);
  // The picture is sent once the page picks a device. Its size is 640 * 360 * 3 = 691200 bytes,
  // three to a pixel. StopDone follows as a sign the test can wait for.
  SetScript(List(WaitFor("MSG_Set_Device"), Render(Section(frame), 640 * 360 * 3, 640, 360),
                 Send("MSG_StopDone", List())));
  Open();
  ViewSurface surface(540, 400);
  host_->RunOnUI([&] { browser_->SetWindow(&surface, 20, 10, 520, 390); });
  Call("Launch", {S("123"), S("7")});
  Call("SetDevice", {I(0), I(0)});
  ASSERT_TRUE(WaitForPageCalls(1));
  EXPECT_EQ(browser_->get_url_calls().back().url, "javascript:DVPlugin.StopDone()");
  // The picture is made on the plug-in's IPC thread; its arrival asks for a repaint.
  ASSERT_TRUE(PollUntil([&] { return !browser_->invalidated().empty(); }));
  host_->RunOnUI([&] {
    surface.Fill(255, 0, 255);
    browser_->Paint(surface.dc());
  });
  // The picture keeps its shape: 640 by 360 fitted to a width of 520 is 292.5 high, cut to 292, so
  // it covers rows 10 to 302. The view's remaining rows keep the background, as a picture is
  // painted without black bars.
  EXPECT_TRUE(surface.HasColour(20, 10, 540, 302, 10, 160, 150));
  EXPECT_TRUE(surface.HasColour(20, 302, 540, 400, 255, 0, 255));
  EXPECT_TRUE(surface.HasColour(0, 0, 20, 400, 255, 0, 255));
  const std::string png = folders_.app_data() + "/npapi_view.png";
  ASSERT_TRUE(surface.SavePng(png));
  EXPECT_EQ(system(("pngcheck -q '" + png + "'").c_str()), 0);
}

// The page keeps the object past NPP_Destroy: its launcher has ended (the service sees its
// channel close, no plug-in thread runs) and later calls do nothing.
TEST_F(NpapiHostTest, DestroyEndsTheLauncherOfAKeptObject) {
  // Counted before the module is loaded, so that any thread the plug-in starts later shows up as a
  // difference.
  const int threads_before = CountThreads();
  Open();
  SetScript(List(WaitFor("MSG_InitPlugin")));
  LaunchAndConnect();
  host_->RunOnUI([&] { EXPECT_EQ(browser_->Destroy(/*keep_object=*/true), NPERR_NO_ERROR); });
  // The service seeing the end of its channel is the sign that the launcher has let go of the
  // connection; the thread count is compared after that.
  ASSERT_TRUE(WaitForEvents("eof", 1));
  EXPECT_EQ(CountThreads(), threads_before);
  const size_t received = Received().size();
  Call("SetVolume", {D(0.5)});
  Call("Launch", {S("1"), S("2")});
  EXPECT_EQ(Call("GetSystemInfo").type, NPVariantType_Void);
  host_->RunOnUI([&] {
    EXPECT_EQ(browser_->SetWindow(nullptr, 0, 0, 10, 10), NPERR_GENERIC_ERROR);  // no record
    // Drops the page's last reference. From then on no browser object or memory block may be left.
    browser_->ReleaseObject();
    EXPECT_EQ(browser_->live_objects(), 0);
    EXPECT_EQ(browser_->live_blocks(), 0);
  });
  // Neither of the late calls added a message, and the single start is the one from before
  // Destroy, so the second Launch began nothing.
  EXPECT_EQ(Received().size(), received);
  EXPECT_EQ(Starts().size(), 1u);
}

// ---- Registration ----

std::u16string ReadText(const std::u16string& key_name, const char16_t* value_name) {
  // Reads a text value under the machine's root key. A missing key and a missing value give
  // different marker texts, so a failed comparison tells which it was, and the uninstall checks
  // can ask for the absent key.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return u"<no key>";
  char16_t buffer[1024] = {};
  DWORD type = 0;
  // One character less than the zeroed buffer, so the text is terminated even if the value was
  // stored without its end mark. A value that doesn't fit makes the query fail and reads as "<no
  // value>".
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  const LONG read =
      RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
  return buffer;
}

TEST_F(NpapiHostTest, InstallPluginWritesItsKeysAndUninstallRemovesThemWhole) {
  Open();
  auto install = reinterpret_cast<bool (*)()>(browser_->Symbol("InstallPlugin"));
  auto uninstall = reinterpret_cast<void (*)()>(browser_->Symbol("UnInstallPlugin"));
  ASSERT_TRUE(install && uninstall);
  const std::u16string plugin = u"Software\\MozillaPlugins\\@sorvetil.local/nplive";
  ASSERT_TRUE(install());
  // The installed path is absolute with links resolved, whatever form the module's path has.
  // realpath allocates its result, hence the free once it is copied.
  char* real = realpath(SARVO_MODULE, nullptr);
  const std::string path = real;
  free(real);
  // Widens the path byte by byte, which matches for ASCII paths.
  EXPECT_EQ(ReadText(plugin, u"Path"), std::u16string(path.begin(), path.end()));
  EXPECT_EQ(ReadText(plugin, u"Description"), u"Sorvetil Live Plug-in");
  EXPECT_EQ(ReadText(plugin, u"Version"), u"1.4.0.1");
  EXPECT_EQ(ReadText(plugin + u"\\MimeTypes\\application/dravu-zazo_dodazeva", u"Description"),
            u"voZazevaz QD plugin 1.4.0.1");
  EXPECT_TRUE(install());  // again: the same keys
  uninstall();
  // The key must be gone together with its subkeys, not just emptied of values.
  EXPECT_EQ(ReadText(plugin, u"Path"), u"<no key>");
  EXPECT_EQ(ReadText(plugin + u"\\MimeTypes\\application/dravu-zazo_dodazeva", u"Description"),
            u"<no key>");
  HKEY plugins = nullptr;
  // The parent key is shared with other plug-ins, so uninstalling must leave it in place.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\MozillaPlugins", 0, KEY_READ, &plugins),
            ERROR_SUCCESS);
  RegCloseKey(plugins);
  uninstall();  // nothing left: silent
}

}  // namespace
}  // namespace browser_host
