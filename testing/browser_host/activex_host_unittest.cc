// quillet.so as a container loads it: methods by name and by slot through the fake service,
// automation errors for wrong arguments, events to two sinks (each both through IDispatch and
// the known event interface, and through the control's class information and type
// information), sinks that leave or release the control while it fires, safety and
// error-info answers, windowless and windowed activation and the picture each shows, the site
// lock, the unload answer, and both plug-in modules in one process.
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/strings/super_fast_hash.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/paint_api.h"
#include "platform/winstub/window_api.h"
#include "plugins/activex/izazo_dodazeva.h"
#include "plugins/activex/quillet_ids.h"
#include "testing/browser_host/ax_browser.h"
#include "testing/browser_host/launcher_fixture.h"
#include "testing/browser_host/np_browser.h"
#include "testing/browser_host/view_surface.h"

namespace browser_host {

// For the tests' names and messages.
void PrintTo(Route route, std::ostream* out) {
  *out << (route == Route::kDispatch ? "the dispatch route" : "the class-info route");
}
void PrintTo(Activation activation, std::ostream* out) {
  *out << (activation == Activation::kWindowless ? "windowless" : "windowed");
}

namespace {

using activex::CLSID_ZazoDodazeva;
using activex::DIID_DZazoDodazevaEvents;

constexpr char kPage[] = "https://live.sorvetil.local/room/7";

class ActivexHostTest : public FakeServiceFixture {
 protected:
  ActivexHostTest() {
    KeepModuleLoaded(QUILLET_MODULE);
    KeepModuleLoaded(SARVO_MODULE);
    host_->RunOnUI([this] { browser_ = std::make_unique<AxBrowser>(); });
  }
  ~ActivexHostTest() override {
    host_->RunOnUI([this] { browser_.reset(); });
  }

  void Open(const std::string& page = kPage, Activation activation = Activation::kWindowless) {
    host_->RunOnUI([&] {
      browser_->set_route(route_);
      ASSERT_TRUE(browser_->Load(QUILLET_MODULE));
      ASSERT_EQ(browser_->Create(CLSID_ZazoDodazeva, page, activation), S_OK);
    });
  }

  HRESULT Call(const std::string& method, std::vector<VARIANT> args = {},
               std::string* text = nullptr) {
    HRESULT hr = E_FAIL;
    host_->RunOnUI([&] {
      VARIANT result;
      VariantInit(&result);
      hr = browser_->Call(method, std::move(args), &result);
      if (text) {
        EXPECT_EQ(result.vt, VT_BSTR) << method;
        *text = result.vt == VT_BSTR && result.bstrVal
                    ? std::string(result.bstrVal, result.bstrVal + SysStringLen(result.bstrVal))
                    : std::string();
      }
      VariantClear(&result);
    });
    return hr;
  }

  bool WaitForSinkCalls(size_t count) {
    return PollUntil([&] { return browser_->sink_call_count() >= count; });
  }

  Route route_ = Route::kDispatch;
  std::unique_ptr<AxBrowser> browser_;  // The UI thread only.
};

// The cases a container may reach the control's methods and events by.
class ActivexRouteTest : public ActivexHostTest, public ::testing::WithParamInterface<Route> {
 protected:
  ActivexRouteTest() { route_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Routes, ActivexRouteTest,
                         ::testing::Values(Route::kDispatch, Route::kClassInfo),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return info.param == Route::kDispatch ? "Dispatch" : "ClassInfo";
                         });

VARIANT T(const std::u16string& text) { return TextArgument(text); }
VARIANT L(LONG value) { return LongArgument(value); }
VARIANT R(double value) { return DoubleArgument(value); }
VARIANT F(bool value) { return BoolArgument(value); }

TEST_P(ActivexRouteTest, MethodsByNameAndBySlotReachTheService) {
  Open();
  const char* names[] = {"Launch", "GetVersion", "SetDevice", "StartPreview", "StartLive",
                         "StopLive", "GetLiveStream", "SetVolume", "SetGain", "SetEqualizerMode",
                         "GetSystemInfo", "SendIMMessage", "StartLiveByAlias", "SetInfo",
                         "SetDeviceV2", "PlayRtpByAlias", "SetPlayVolume",
                         "SetAudioCaptureDevice", "SetSpeakerDevice", "SetMixerOpen",
                         "StopPlayRtp"};
  host_->RunOnUI([&] {
    for (int i = 0; i < 21; ++i) EXPECT_EQ(browser_->IdOf(names[i]), i + 1) << names[i];
    EXPECT_EQ(browser_->IdOf("setvolume"), 8);  // automation names ignore case
    EXPECT_EQ(browser_->IdOf("Nope"), DISPID_UNKNOWN);
  });
  std::string version;
  EXPECT_EQ(Call("GetVersion", {}, &version), S_OK);
  EXPECT_EQ(version, "6.0.0.1");  // no Launch needed

  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_GetStream", List("stream-9")),
                 WaitFor("MSG_SetInfo")));
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), NullTextArgument()}), S_OK);
  ASSERT_TRUE(WaitForReceived(1));
  const std::u16string im = u"{\"text\":\"你好 \\\"世界\\\"\"}";
  const std::vector<std::pair<std::string, std::vector<VARIANT>>> calls = {
      {"SetDevice", {L(1), L(2), T(u"{\"protocol\":1}")}},
      {"SetDeviceV2", {L(1), L(2), L(3), NullTextArgument()}},
      {"SetAudioCaptureDevice", {L(2)}},
      {"SetSpeakerDevice", {L(3)}},
      {"StartPreview", {F(false)}},
      {"StartPreview", {F(true)}},  // nothing
      {"SetMixerOpen", {F(true)}},
      {"StartLive", {T(u"{\"stream_id\":\"直播间\"}")}},
      {"StartLiveByAlias", {T(u"{\"alias\":\"别名\"}")}},
      {"StopLive", {}},
      {"PlayRtpByAlias", {T(u"{\"alias\":\"a\"}"), NullTextArgument()}},
      {"StopPlayRtp", {}},
      {"SetVolume", {R(0.5)}},
      {"SetPlayVolume", {R(0.25)}},
      {"SetGain", {L(2)}},  // a long where a double is asked: converted
      {"SetEqualizerMode", {L(3)}},
      {"SendIMMessage", {T(im)}},
  };
  for (const auto& [method, args] : calls) EXPECT_EQ(Call(method, args), S_OK) << method;
  // By the interface's slots, as a compiled client calls it.
  host_->RunOnUI([&] {
    com::ScopedComPtr<activex::IZazoDodazeva> control;
    ASSERT_EQ(control.QueryFrom(browser_->control()), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(control->GetVersion(&text), S_OK);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"6.0.0.1");
    SysFreeString(text);
    EXPECT_EQ(control->SendIMMessage(nullptr), S_OK);
    BSTR info = SysAllocString(u"{\"cs_id\":5}");
    EXPECT_EQ(control->SetInfo(info), S_OK);
    SysFreeString(info);
  });
  const std::vector<std::string> expected = {
      Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 520, 390)),
      Wire("MSG_Set_Device", List("", "", "{\"protocol\":1}")),
      Wire("MSG_Set_DeviceV2", List("", "", "", "")),
      Wire("MSG_Set_AudioCaptureDevice", List("")),
      Wire("MSG_Set_SpeakerDevice", List("")),
      Wire("MSG_Capture", List(false)),
      Wire("MSG_Set_MixerOpen", List(true)),
      Wire("MSG_StartLive", List("{\"stream_id\":\"直播间\"}")),
      Wire("MSG_StartLiveByAlias", List("{\"alias\":\"别名\"}")),
      Wire("MSG_StopLive", List()),
      Wire("MSG_PlayRtpByAlias", List("{\"alias\":\"a\"}", "")),
      Wire("MSG_StopPlayRtp", List()),
      Wire("MSG_Volume", List(0.5)),
      Wire("MSG_PlayVolume", List(0.25)),
      Wire("MSG_Gain", List(2.0)),
      Wire("MSG_EqualizerMode", List(3)),
      Wire("MSG_IMMessage", List("{\"text\":\"你好 \\\"世界\\\"\"}")),
      Wire("MSG_IMMessage", List("")),
      Wire("MSG_SetInfo", List("{\"cs_id\":5}")),
  };
  ASSERT_TRUE(WaitForReceived(expected.size()));
  EXPECT_EQ(Received(), expected);
  std::string stream;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (stream != "stream-9" && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(Call("GetLiveStream", {}, &stream), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(stream, "stream-9");
  std::string info;
  EXPECT_EQ(Call("GetSystemInfo", {}, &info), S_OK);
  EXPECT_TRUE(sorvetil::peer_process::ParseJson(info).has_value()) << info;
}

// Bad input: wrong counts and types are automation errors and the method is not called.
TEST_P(ActivexRouteTest, WrongArgumentsAreAutomationErrorsAndCallNothing) {
  Open();
  SetScript(List(WaitFor("MSG_InitPlugin")));
  EXPECT_EQ(Call("Launch", {T(u"1"), T(u"2")}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call("Launch", {T(u"1"), T(u"2"), T(u"")}), S_OK);
  ASSERT_TRUE(WaitForReceived(1));
  struct Case {
    const char* method;
    std::vector<VARIANT> args;
    HRESULT expected;
  };
  VARIANT empty;
  VariantInit(&empty);
  std::vector<Case> cases;
  cases.push_back({"SetVolume", {}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"SetVolume", {R(1), R(2)}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"SetVolume", {T(u"0.5")}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetVolume", {empty}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetEqualizerMode", {R(1e20)}, DISP_E_OVERFLOW});
  cases.push_back({"SetEqualizerMode", {T(u"3")}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetDevice", {L(1), L(2)}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"SetDevice", {L(1), L(2), L(3)}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetDevice", {T(u"1"), L(2), T(u"")}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetDeviceV2", {L(1), L(2), L(3)}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"StartPreview", {T(u"false")}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SetMixerOpen", {}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"StartLive", {L(5)}, DISP_E_TYPEMISMATCH});
  cases.push_back({"SendIMMessage", {R(1)}, DISP_E_TYPEMISMATCH});
  cases.push_back({"PlayRtpByAlias", {T(u"a")}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"StopLive", {L(1)}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"StopPlayRtp", {F(true)}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"GetVersion", {T(u"x")}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"Nope", {}, DISP_E_MEMBERNOTFOUND});
  for (Case& c : cases) EXPECT_EQ(Call(c.method, std::move(c.args)), c.expected) << c.method;
  host_->RunOnUI([&] {
    // Named arguments, a missing argument block and property puts are refused as well.
    com::ScopedComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.QueryFrom(browser_->control()), S_OK);
    VARIANT arg = R(0.5);
    DISPID named = 1;
    DISPPARAMS with_names = {&arg, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &with_names, nullptr, nullptr,
                               nullptr),
              DISP_E_NONAMEDARGS);
    DISPPARAMS no_block = {nullptr, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &no_block, nullptr, nullptr,
                               nullptr),
              E_INVALIDARG);
    DISPPARAMS one = {&arg, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr,
                               nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(8, IID_IDispatch, 0, DISPATCH_METHOD, &one, nullptr, nullptr,
                               nullptr),
              DISP_E_UNKNOWNINTERFACE);
  });
  EXPECT_EQ(Call("SetInfo", {T(u"marker")}), S_OK);
  ASSERT_TRUE(WaitForReceived(2));
  EXPECT_EQ(Received().back(), "MSG_SetInfo [\"marker\"]");
  EXPECT_EQ(Received().size(), 2u);
}

TEST_P(ActivexRouteTest, TwoSinksGetEveryEventTwiceInConnectionOrder) {
  Open();
  host_->RunOnUI([&] {
    EXPECT_NE(browser_->Advise(DIID_DZazoDodazevaEvents), 0u);
    EXPECT_NE(browser_->Advise(DIID_DZazoDodazevaEvents), 0u);
  });
  SetScript(List(WaitFor("MSG_StartLive"),
                 Send("MSG_Devices", List(List(Device("v", "Cam \"1\"", true)), List())),
                 Send("MSG_Set_Device_Result", List(true, "描述", "640x480")),
                 Send("MSG_Volume", List(0.25)),
                 Send("MSG_StatusReport", List("h", "{\"fps\":25}")),
                 Send("MSG_UploadStatus", List(1000, "ok")),
                 Send("MSG_StopDone", List()),
                 Send("MSG_DevicesV2", List(List(), List(), List(Device("s", "Spk", false)))),
                 Send("MSG_PlayStatus", List(-3, "播放")),
                 Send("MSG_UploadStatus", List(1001, "失败"))));
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
  EXPECT_EQ(Call("StartLive", {T(u"{}")}), S_OK);
  ASSERT_TRUE(WaitForSinkCalls(18));
  const std::string cam = std::to_string(static_cast<int32_t>(base::Hash("v")));
  const std::string spk = std::to_string(static_cast<int32_t>(base::Hash("s")));
  struct Expected {
    DISPID id;
    std::string name;  // as the class information names it
    std::vector<VARTYPE> types;
    std::vector<std::string> values;  // reversed: the last argument first
  };
  const std::vector<Expected> events = {
      {1, "ReceiveDevices", {VT_BSTR, VT_BSTR},
       {"[]", "[{\"id\":" + cam + ",\"name\":\"Cam \\\"1\\\"\"}]"}},
      {2, "OnSetDeviceResult", {VT_BSTR, VT_BSTR, VT_BOOL}, {"640x480", "描述", "-1"}},
      {4, "ReceiveVolume", {VT_R8}, {".25"}},
      {6, "ReportStatus", {VT_BSTR, VT_BSTR}, {"{\"fps\":25}", "h"}},
      {7, "UploadSuccessDone", {VT_BSTR, VT_I4}, {"ok", "1000"}},
      {8, "StopDone", {}, {}},
      {9, "ReceiveDevicesV2", {VT_BSTR, VT_BSTR, VT_BSTR},
       {"[{\"id\":" + spk + ",\"name\":\"Spk\"}]", "[]", "[]"}},
      {10, "PlayStatus", {VT_BSTR, VT_I4}, {"播放", "-3"}},
      {5, "NotifyError", {VT_BSTR, VT_I4}, {"失败", "1001"}},
  };
  const std::vector<SinkCall> got = browser_->sink_calls();
  ASSERT_EQ(got.size(), events.size() * 2);
  for (size_t i = 0; i < events.size(); ++i) {
    for (int sink = 0; sink < 2; ++sink) {
      const SinkCall& call = got[i * 2 + sink];
      SCOPED_TRACE(testing::Message() << "event " << events[i].id << " sink " << sink);
      EXPECT_EQ(call.sink, sink);
      EXPECT_EQ(call.id, events[i].id);
      EXPECT_EQ(call.types, events[i].types);
      EXPECT_EQ(call.values, events[i].values);
      EXPECT_EQ(call.name, GetParam() == Route::kClassInfo ? events[i].name : "");
    }
  }
}

// A sink that unadvises itself and drops the page's last reference in its handler: the other
// sink still gets the event, and the control goes once the event is done.
TEST_F(ActivexHostTest, SinksMayLeaveAndReleaseTheControlWhileItFires) {
  Open();
  DWORD first = 0;
  host_->RunOnUI([&] {
    first = browser_->Advise(DIID_DZazoDodazevaEvents);
    browser_->Advise(DIID_DZazoDodazevaEvents);
    browser_->set_sink_handler([&](const SinkCall& call) {
      if (call.sink != 0 || call.id != 8) return;
      EXPECT_EQ(browser_->Unadvise(DIID_DZazoDodazevaEvents, first), S_OK);
      browser_->ReleaseControl();
    });
  });
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_StopDone", List()),
                 Send("MSG_StopDone", List())));
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
  ASSERT_TRUE(WaitForSinkCalls(2));
  ASSERT_TRUE(WaitForEvents("eof", 1));  // the control and its launcher are gone
  const std::vector<SinkCall> got = browser_->sink_calls();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].sink, 0);
  EXPECT_EQ(got[1].sink, 1);
  // A second event the UI thread took before the control went reaches the sink that stayed.
  for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i].sink, 1);
  EXPECT_LE(got.size(), 3u);
  host_->RunOnUI([&] {
    auto can_unload = reinterpret_cast<HRESULT (*)()>(browser_->Symbol("DllCanUnloadNow"));
    EXPECT_EQ(can_unload(), S_OK);
  });
}

TEST_F(ActivexHostTest, SafetyErrorInfoActivationAndDrawing) {
  Open();
  ViewSurface surface(700, 500);
  host_->RunOnUI([&] {
    IUnknown* control = browser_->control();
    com::ScopedComPtr<IObjectSafety> safety;
    ASSERT_EQ(safety.QueryFrom(control), S_OK);
    DWORD supported = 9, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                INTERFACESAFE_FOR_UNTRUSTED_CALLER),
              S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(activex::IID_IZazoDodazeva, &supported, &enabled),
              S_OK);
    EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                INTERFACESAFE_FOR_UNTRUSTED_DATA),
              E_FAIL);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
              E_NOINTERFACE);

    com::ScopedComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(errors.QueryFrom(control), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(activex::IID_IZazoDodazeva), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    com::ScopedComPtr<IProvideClassInfo2> class_info;
    ASSERT_EQ(class_info.QueryFrom(control), S_OK);
    GUID source = GUID_NULL;
    EXPECT_EQ(class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(source == DIID_DZazoDodazevaEvents);

    EXPECT_EQ(browser_->Activate({20, 30, 660, 390}), S_OK);
    com::ScopedComPtr<IOleInPlaceObjectWindowless> windowless;
    EXPECT_EQ(windowless.QueryFrom(control), S_OK);
    surface.Fill(255, 0, 255);
    EXPECT_EQ(browser_->Draw(surface.dc(), {20, 30, 660, 390}), S_OK);
  });
  EXPECT_TRUE(surface.HasColour(20, 30, 660, 390, 0, 0, 0));
  EXPECT_TRUE(surface.HasColour(0, 0, 700, 30, 255, 0, 255));
  EXPECT_TRUE(surface.HasColour(660, 30, 700, 390, 255, 0, 255));
  // The activation's rectangle is the view the service is told of at connect.
  SetScript(List(WaitFor("MSG_InitPlugin")));
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Received()[0], Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 640, 360)));
  // A dropped picture repaints through the windowless site.
  EXPECT_EQ(Call("StartPreview", {F(false)}), S_OK);
  host_->RunOnUI([&] { EXPECT_GT(browser_->invalidations(), 0); });
}

// The whole of a window in one colour, drawn by the container through the window's DC.
void FillWindow(HWND window, COLORREF colour) {
  RECT client = {0, 0, 0, 0};
  ASSERT_TRUE(GetClientRect(window, &client));
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  SetBkColor(dc, colour);
  EXPECT_TRUE(ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr));
  ReleaseDC(window, dc);
}

constexpr uint8_t kOrange[3] = {250, 120, 10};

// The judge of the service's 640 x 360 picture in a 520 x 390 view over the marker, whichever
// way the control showed it: fitted to 520 x 292 at the top-left corner, the rest left alone,
// and the view saved as a PNG that pngcheck accepts.
void ExpectTheServicesPicture(const ViewSurface& surface, const std::string& png) {
  EXPECT_TRUE(surface.HasColour(0, 0, 520, 292, kOrange[0], kOrange[1], kOrange[2]));
  EXPECT_TRUE(surface.HasColour(0, 292, 520, 390, kMarker[0], kMarker[1], kMarker[2]));
  ASSERT_TRUE(surface.SavePng(png));
  EXPECT_EQ(system(("pngcheck -q '" + png + "'").c_str()), 0);
}

class ActivexActivationTest : public ActivexHostTest,
                              public ::testing::WithParamInterface<Activation> {};

INSTANTIATE_TEST_SUITE_P(Activations, ActivexActivationTest,
                         ::testing::Values(Activation::kWindowless, Activation::kWindowed),
                         [](const ::testing::TestParamInfo<Activation>& info) {
                           return info.param == Activation::kWindowless ? "Windowless"
                                                                        : "Windowed";
                         });

// A picture of the service at the activation's place, saved: drawn by the container
// (windowless), or painted by the control into its own window, with no view advise sink, as
// soon as the picture arrives (windowed).
TEST_P(ActivexActivationTest, TheServicesPictureIsShown) {
  const std::string frame = WriteSolidFrame(folders_.app_data() + "/orange.bgr", 640, 360,
                                            kOrange[0], kOrange[1], kOrange[2]);
  SetScript(List(WaitFor("MSG_Set_DeviceV2"), Render(Section(frame), 640 * 360 * 3, 640, 360),
                 Send("MSG_StopDone", List())));
  const bool windowed = GetParam() == Activation::kWindowed;
  Open(kPage, GetParam());
  ViewSurface surface(520, 390);
  HWND window = nullptr;
  host_->RunOnUI([&] {
    browser_->Advise(DIID_DZazoDodazevaEvents);
    EXPECT_EQ(browser_->Activate({0, 0, 520, 390}), S_OK);
    window = browser_->control_window();
  });
  ASSERT_EQ(window != nullptr, windowed);
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
  EXPECT_EQ(Call("SetDeviceV2", {L(0), L(0), L(0), T(u"")}), S_OK);
  ASSERT_TRUE(WaitForSinkCalls(1));  // StopDone
  // The picture is made on the plug-in's IPC thread; its arrival asks for a repaint.
  const auto shows_the_picture = [&] {
    bool shows = false;
    host_->RunOnUI([&] {
      shows = browser_->CopyControlWindow(surface.dc(), 0, 0) &&
              surface.HasColour(0, 0, 520, 292, kOrange[0], kOrange[1], kOrange[2]);
    });
    return shows;
  };
  if (!windowed) {
    ASSERT_TRUE(PollUntil([&] { return browser_->invalidations() > 0; }));
    host_->RunOnUI([&] {
      surface.Fill(kMarker[0], kMarker[1], kMarker[2]);
      EXPECT_EQ(browser_->Draw(surface.dc(), {0, 0, 520, 390}), S_OK);
    });
  } else {
    ASSERT_TRUE(PollUntil(shows_the_picture));
    // The container paints over the window and exposes it again: the control repaints its
    // picture and leaves the rest of the window as the container left it, as Draw does.
    host_->RunOnUI([&] {
      FillWindow(window, RGB(kMarker[0], kMarker[1], kMarker[2]));
      EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    });
    ASSERT_TRUE(PollUntil(shows_the_picture));
    host_->RunOnUI([&] { EXPECT_EQ(browser_->invalidations(), 0); });
  }
  ExpectTheServicesPicture(
      surface, folders_.app_data() + (windowed ? "/activex_window.png" : "/activex_view.png"));
}

// Without windowless activation the control makes a child window of the page's window with
// the control's styles at the activation's size, repaints it whenever the view changes (here
// a dropped picture), follows a new place and goes with the deactivation.
TEST_F(ActivexHostTest, WindowedActivationMakesAWindowOfItsOwnInThePage) {
  Open(kPage, Activation::kWindowed);
  ViewSurface surface(640, 360);
  HWND window = nullptr;
  host_->RunOnUI([&] {
    EXPECT_EQ(browser_->control_window(), nullptr);  // not active yet
    EXPECT_EQ(browser_->Activate({20, 30, 660, 390}), S_OK);
    window = browser_->control_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), browser_->page_window());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    RECT client = {};
    EXPECT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client, (RECT{0, 0, 640, 360}));
    // The new window's first WM_PAINT, as the browser's loop would dispatch it, then a
    // container's drawing over it that only a new WM_PAINT can undo.
    winstub::DispatchPendingMessages();
    FillWindow(window, RGB(kMarker[0], kMarker[1], kMarker[2]));
  });
  ASSERT_NE(window, nullptr);
  SetScript(List(WaitFor("MSG_InitPlugin")));
  EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Received()[0], Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 640, 360)));
  // A dropped picture repaints the window black, without the site's help.
  EXPECT_EQ(Call("StartPreview", {F(false)}), S_OK);
  ASSERT_TRUE(PollUntil([&] {
    bool black = false;
    host_->RunOnUI([&] {
      black = browser_->CopyControlWindow(surface.dc(), 0, 0) &&
              surface.HasColour(0, 0, 640, 360, 0, 0, 0);
    });
    return black;
  }));
  host_->RunOnUI([&] {
    EXPECT_EQ(browser_->invalidations(), 0);
    com::ScopedComPtr<IOleInPlaceObjectWindowless> in_place;
    ASSERT_EQ(in_place.QueryFrom(browser_->control()), S_OK);
    const RECT moved = {0, 0, 320, 240};
    EXPECT_EQ(in_place->SetObjectRects(&moved, &moved), S_OK);
    RECT client = {};
    EXPECT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client, moved);
    EXPECT_EQ(in_place->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(browser_->control_window(), nullptr);
    HWND none = reinterpret_cast<HWND>(1);
    EXPECT_EQ(in_place->GetWindow(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);
  });
}

TEST_F(ActivexHostTest, PagesOffTheDomainsCallNothingButGetVersion) {
  for (const char* page : {"http://evil.example/", "http://evilsorvetil.local/", "about:blank",
                           "file:///c:/page.html", ""}) {
    SCOPED_TRACE(page);
    Open(page);
    std::string text = "x";
    EXPECT_EQ(Call("Launch", {T(u"123"), T(u"7"), T(u"")}), S_OK);
    EXPECT_EQ(Call("GetSystemInfo", {}, &text), S_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(Call("GetVersion", {}, &text), S_OK);
    EXPECT_EQ(text, "6.0.0.1");
    host_->RunOnUI([&] { browser_->Unload(); });
  }
  EXPECT_TRUE(Starts().empty());
}

// Both plug-in modules in one process: each has its own pump window (and class); unloading
// one ends its pump (its at-exit callbacks ran) and leaves the other's; a reload works. In a
// process of its own, where nothing keeps the modules loaded; it ends with _exit, so the
// singletons the unloads dropped are not counted as leaks.
class PluginUnloadTest : public FakeServiceFixture {};

bool Check(bool ok, const char* what) {
  if (!ok) fprintf(stderr, "failed: %s\n", what);
  return ok;
}

void UnloadAndReloadBothModules(BrowserHost* host, int (*count_windows)(void*), void* folders) {
  bool ok = true;
  const int before = count_windows(folders);
  host->RunOnUI([&] {
    NpBrowser np;
    AxBrowser ax;
    ok &= Check(np.Load(SARVO_MODULE) == NPERR_NO_ERROR && np.New(kPage) == NPERR_NO_ERROR,
                "sarvo loads");
    const int with_sarvo = count_windows(folders);
    ok &= Check(with_sarvo == before + 1, "sarvo's pump window");
    ok &= Check(ax.Load(QUILLET_MODULE) && ax.Create(CLSID_ZazoDodazeva, kPage) == S_OK,
                "quillet loads");
    ok &= Check(count_windows(folders) == with_sarvo + 1, "quillet's own pump window");
    auto can_unload = reinterpret_cast<HRESULT (*)()>(ax.Symbol("DllCanUnloadNow"));
    ok &= Check(can_unload && can_unload() == S_FALSE, "a living control holds quillet");
    ax.Unload();
    ok &= Check(count_windows(folders) == with_sarvo, "quillet's pump ended on unload");
    np.Destroy();
    np.Unload();
    ok &= Check(count_windows(folders) == before, "sarvo's pump ended on unload");
    ok &= Check(ax.Load(QUILLET_MODULE) && ax.Create(CLSID_ZazoDodazeva, kPage) == S_OK &&
                    np.Load(SARVO_MODULE) == NPERR_NO_ERROR && np.New(kPage) == NPERR_NO_ERROR,
                "both load again");
    VARIANT version;
    VariantInit(&version);
    ok &= Check(ax.Call("GetVersion", {}, &version) == S_OK && version.vt == VT_BSTR,
                "quillet answers again");
    VariantClear(&version);
    ok &= Check(np.Invoke("GetVersion", {}).text == "6.0.0.1", "sarvo answers again");
    ok &= Check(count_windows(folders) == before + 2, "two pump windows again");
  });
  _exit(ok ? 0 : 1);
}

TEST_F(PluginUnloadTest, BothModulesInOneProcessUnloadAndReload) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto count = [](void* folders) {
    return static_cast<service_harness::ScopedServiceFolders*>(folders)->CountWindowSockets();
  };
  EXPECT_EXIT(UnloadAndReloadBothModules(host_.get(), count, &folders_),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace browser_host
