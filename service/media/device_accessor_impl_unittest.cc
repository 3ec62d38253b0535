/*
 * Runs the device lists against scripted cameras, microphones and speakers and compares the
 * outcome as plain text. A test builds a script, Install hands it to the DirectShow and Core Audio
 * classes, and InitializedProvider then makes a provider whose initialisation fills the lists, so
 * the script has to be in place first. Installing another script later changes what the next
 * enumeration sees, not the lists already made. Failures are recognised by their log lines, in
 * which an HRESULT appears as a signed decimal. TearDown puts the default script back so that no
 * test leaves its devices to the next.
 */
#include "service/media/device_accessor_impl.h"

#include <stdlib.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/process/tool_output_for_testing.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow_classes.h"
#include "platform/wasapi/core_audio_interfaces.h"
#include "platform/wasapi/wasapi_classes.h"
#include "service/media/base/test/report_calls.h"
#include "service/media/deployment_settings.h"
#include "service/media/media_provider_impl.h"
#include "service/media/test/scripted_media_components.h"

namespace media {
namespace {

// The lower-case "vid" in both paths is what makes a camera count as USB. The two differ so that
// order and lookups can tell the cameras apart.
constexpr char kUsbPathA[] = "\\\\?\\usb#vid_046d&pid_0825&mi_00#a";
constexpr char kUsbPathB[] = "\\\\?\\usb#vid_2bd9&pid_0011&mi_00#b";

// A missing path and an empty one are different cases: without a path the camera's name becomes
// its id, while an empty path stays an empty id.
dshow::CameraScript Camera(std::optional<std::string> name,
                           std::optional<std::string> path = std::nullopt) {
  dshow::CameraScript camera;
  camera.name = std::move(name);
  camera.device_path = std::move(path);
  return camera;
}

// Sets the name only; a test that needs a description or a failing bind sets it on the script's
// element afterwards.
dshow::MicrophoneScript Microphone(std::optional<std::string> name) {
  dshow::MicrophoneScript microphone;
  microphone.name = std::move(name);
  return microphone;
}

// Id and name are separate because speakers are preferred by id, and a speaker without a name is
// still listed.
dshow::SpeakerScript Speaker(std::string id, std::optional<std::string> name) {
  dshow::SpeakerScript speaker;
  speaker.id = std::move(id);
  speaker.name = std::move(name);
  return speaker;
}

// Joins id, name and USB flag, so one string comparison covers all three. A null device becomes
// "(null)", which shows up as a mismatch instead of crashing the test.
std::string Describe(const Device* device) {
  if (!device) return "(null)";
  return device->GetId() + "|" + device->GetName() + "|" +
         (device->IsNonUsbDevice() ? "non-usb" : "usb");
}

struct Lists {
  std::vector<std::string> video;
  std::vector<std::string> audio;
  std::vector<std::string> speakers;
};

// Reads through the DeviceAccessor interface by count and index, so the order of each list is part
// of what is compared.
Lists ListsOf(const DeviceAccessor& accessor) {
  Lists lists;
  for (int32_t i = 0; i < accessor.GetVideoDeviceCount(); ++i)
    lists.video.push_back(Describe(accessor.GetVideoDevice(i)));
  for (int32_t i = 0; i < accessor.GetAudioDeviceCount(); ++i)
    lists.audio.push_back(Describe(accessor.GetAudioDevice(i)));
  for (int32_t i = 0; i < accessor.GetSpeakerDeviceCount(); ++i)
    lists.speakers.push_back(Describe(accessor.GetSpeakerDevice(i)));
  return lists;
}

// The synthetic devices of each test, filled in through the media provider's initialisation
// (a provider without components), as the service fills its lists.
class DeviceListTest : public ::testing::Test {
 protected:
  // The apartment was entered when com_ was constructed; a failure there ends the test before any
  // class is registered or used.
  void SetUp() override {
    ASSERT_TRUE(com_.succeeded());
    dshow::RegisterClasses();
    wasapi::RegisterClasses();
  }
  void TearDown() override { Install(dshow::DefaultDeviceScript()); }

  // Both sides need the same script, since cameras and microphones come from DirectShow but
  // speakers from Core Audio. Installing one side alone would leave the other with the devices of
  // an earlier script.
  static void Install(const dshow::DeviceScript& script) {
    dshow::InstallDevices(script);
    wasapi::InstallEndpoints(script);
  }

  // The provider is given pointers to the fixture's log, component script and profile, so it must
  // be gone before the fixture is. The tests keep it in a local variable for that reason.
  std::unique_ptr<MediaProviderImpl> InitializedProvider() {
    auto provider = std::make_unique<MediaProviderImpl>(
        nullptr, std::make_unique<test::ScriptedComponentFactory>(&log_, &absent_),
        &local_profile_);
    provider->Initialize();
    return provider;
  }

  // Declared first and therefore destroyed last, which keeps the apartment open while the other
  // members go.
  com::ScopedCOMInitializer com_;
  test::CallLog log_;
  test::ComponentScript absent_{false, false, false, false, false, false, false};
  test::FakeLocalProfile local_profile_;
};

TEST_F(DeviceListTest, DeviceTable) {
  struct Case {
    const char* name;
    dshow::DeviceScript script;
    std::vector<std::string> video;
    std::vector<std::string> audio;
    std::vector<std::string> speakers;
    // One entry for each expected failure line, repeats included: two devices that fail to bind
    // need the same text twice, because the number of entries is compared too.
    std::vector<std::string> logged;
  };
  std::vector<Case> cases;
  {
    Case c{"a VFW camera is left out; pathless cameras follow the USB ones", {}, {}, {}, {}, {}};
    // The VFW camera has a path like an accepted camera's, so a missing path cannot be why it is
    // left out. Enumeration gives USB A, Pathless 1, Upper, Described B, Pathless 2; moving the
    // two USB cameras forward without disturbing either group gives the expected list.
    c.script.cameras = {Camera("USB A", kUsbPathA), Camera("Pathless 1"),
                        Camera("Old (VFW) Camera", kUsbPathA), Camera("Upper", "\\\\?\\USB#VID_9"),
                        Camera("Friendly B", kUsbPathB), Camera("Pathless 2")};
    // Set beside the friendly name to show that the description wins: the expected entry reads
    // "Described B".
    c.script.cameras[4].description = "Described B";
    c.script.microphones = {Microphone("Mic")};
    c.script.speakers = {Speaker("{0.0.0.00000000}.{1}", "Speakers")};
    c.video = {std::string(kUsbPathA) + "|USB A|usb", std::string(kUsbPathB) + "|Described B|usb",
               "Pathless 1|Pathless 1|non-usb",
               // The search for "vid" is case-sensitive.
               "\\\\?\\USB#VID_9|Upper|non-usb", "Pathless 2|Pathless 2|non-usb"};
    c.audio = {"Mic|Mic|non-usb"};
    c.speakers = {"{0.0.0.00000000}.{1}|Speakers|non-usb"};
    cases.push_back(std::move(c));
  }
  {
    Case c{"a device without a name, or whose bag cannot be bound, is left out", {}, {}, {}, {}, {}};
    // The first camera has a path and still drops out, because a path does not stand in for a
    // name. A description does, as the second microphone shows.
    c.script.cameras = {Camera(std::nullopt, kUsbPathA), Camera("Locked"), Camera("Good")};
    c.script.cameras[1].bind_fails = true;
    c.script.microphones = {Microphone("Locked mic"), Microphone(std::nullopt)};
    c.script.microphones[0].bind_fails = true;
    c.script.microphones[1].description = "Described mic";
    c.video = {"Good|Good|non-usb"};
    c.audio = {"Described mic|Described mic|non-usb"};
    // Only the two failed binds are logged, as E_FAIL in decimal; a device without a name is
    // skipped without a failure line.
    c.logged = {"BindToStorage Failed! Error:-2147467259",
                "BindToStorage Failed! Error:-2147467259"};
    cases.push_back(std::move(c));
  }
  {
    Case c{"no camera: no microphones and no speakers either", {}, {}, {}, {}, {}};
    c.script.microphones = {Microphone("Mic")};
    c.script.speakers = {Speaker("spk", "Speakers")};
    // Error 1 is S_FALSE, DirectShow's answer for an empty category. It is a success code that
    // comes without an enumerator, so a plain FAILED test would miss it.
    c.logged = {"Video CreateClassEnumerator Failed! Error:1"};
    cases.push_back(std::move(c));
  }
  {
    Case c{"no microphone: the cameras stay, no speakers", {}, {}, {}, {}, {}};
    c.script.cameras = {Camera("Cam")};
    c.script.speakers = {Speaker("spk", "Speakers")};
    // Cameras are listed before microphones are tried, so the failure of the second category finds
    // them already in place.
    c.video = {"Cam|Cam|non-usb"};
    c.logged = {"Audio CreateClassEnumerator Failed! Error:1"};
    cases.push_back(std::move(c));
  }
  {
    Case c{"a speaker whose name is not a text has an empty name", {}, {}, {}, {}, {}};
    c.script.cameras = {Camera("Cam")};
    c.script.microphones = {Microphone("Mic")};
    // Unlike a camera or microphone, a speaker without a name keeps its place, since its id is
    // enough to select it.
    c.script.speakers = {Speaker("nameless", std::nullopt), Speaker("named", "直播 Speakers")};
    c.video = {"Cam|Cam|non-usb"};
    c.audio = {"Mic|Mic|non-usb"};
    c.speakers = {"nameless||non-usb", "named|直播 Speakers|non-usb"};
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.script);
    // Has to exist before the provider, because the failures are logged while the provider
    // initialises.
    base::ScopedLogCapture log;
    auto provider = InitializedProvider();
    const Lists lists = ListsOf(*provider->GetDeviceAccessor());
    EXPECT_EQ(lists.video, c.video);
    EXPECT_EQ(lists.audio, c.audio);
    EXPECT_EQ(lists.speakers, c.speakers);
    // Two checks work together: the count catches failure lines nobody expected, and the loop over
    // c.logged checks that each expected text occurs. The loop asks for at least one occurrence
    // because a text may be listed twice.
    size_t failures = 0;
    for (const auto& line : log.lines())
      if (line.text.find("Failed! Error:") != std::string::npos) ++failures;
    EXPECT_EQ(failures, c.logged.size());
    for (const std::string& text : c.logged) EXPECT_GE(log.Count(text), 1u) << text;
  }
}

TEST_F(DeviceListTest, PreferredDevicesMoveToTheFrontByTheirKeys) {
  dshow::DeviceScript script;
  script.cameras = {Camera("USB A", kUsbPathA), Camera("Studio Cam"), Camera("USB B", kUsbPathB)};
  script.microphones = {Microphone("m1"), Microphone("m2"), Microphone("m3")};
  script.speakers = {Speaker("s1", "one"), Speaker("s2", "two")};
  Install(script);
  ::setenv(kVirtualCameraNameVariable, "Studio Cam", 1);
  // The accessor takes the virtual camera's name when it is constructed and keeps it, so the
  // variable must be set by now and may be unset straight afterwards.
  auto provider = InitializedProvider();
  ::unsetenv(kVirtualCameraNameVariable);
  DeviceAccessor* accessor = provider->GetDeviceAccessor();

  // The camera argument is not used: the virtual camera comes first whatever the page chose.
  accessor->SetPreferredDevices(kUsbPathB, "m3", "s2");
  Lists lists = ListsOf(*accessor);
  EXPECT_EQ(lists.video, (std::vector<std::string>{"Studio Cam|Studio Cam|non-usb",
                                                   std::string(kUsbPathA) + "|USB A|usb",
                                                   std::string(kUsbPathB) + "|USB B|usb"}));
  // The preferred device is moved, not swapped: m1, m2, m3 becomes m3, m1, m2, where a swap would
  // have given m3, m2, m1.
  EXPECT_EQ(lists.audio,
            (std::vector<std::string>{"m3|m3|non-usb", "m1|m1|non-usb", "m2|m2|non-usb"}));
  EXPECT_EQ(lists.speakers, (std::vector<std::string>{"s2|two|non-usb", "s1|one|non-usb"}));

  // An unknown speaker id leaves the speakers; the microphone still moves. Keys match byte
  // for byte only, and the speaker is matched by id, not by name.
  accessor->SetPreferredDevices("", "m2", "one");
  accessor->SetPreferredDevices("", "m1 ", "S1");
  lists = ListsOf(*accessor);
  // From m3, m1, m2 the first call brings m2 forward, giving m2, m3, m1. The second call changes
  // nothing, because "m1 " has a trailing space.
  EXPECT_EQ(lists.audio,
            (std::vector<std::string>{"m2|m2|non-usb", "m3|m3|non-usb", "m1|m1|non-usb"}));
  EXPECT_EQ(lists.speakers, (std::vector<std::string>{"s2|two|non-usb", "s1|one|non-usb"}));

  // PreferVirtualCamera after the list was reordered by hand.
  DeviceAccessorImpl other("USB B");
  // Filled without the provider and named through the constructor, so PreferVirtualCamera is seen
  // on its own. The match is by name, and a USB camera can be the one preferred.
  ASSERT_TRUE(other.Enumerate());
  other.PreferVirtualCamera();
  EXPECT_EQ(Describe(other.GetVideoDevice(0)), std::string(kUsbPathB) + "|USB B|usb");
  EXPECT_EQ(Describe(other.GetVideoDevice(1)), std::string(kUsbPathA) + "|USB A|usb");
}

TEST_F(DeviceListTest, AnIndexOutsideTheListGivesNull) {
  dshow::DeviceScript script;
  script.cameras = {Camera("Cam")};
  script.microphones = {Microphone("Mic")};
  Install(script);
  auto provider = InitializedProvider();
  DeviceAccessor* accessor = provider->GetDeviceAccessor();
  // With one camera and one microphone, 1 is the first index past the end; the two extremes would
  // expose a bounds check that computes with the index. The script has no speaker, so there every
  // index is outside.
  for (int32_t index : {-1, 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(accessor->GetVideoDevice(index), nullptr);
    EXPECT_EQ(accessor->GetAudioDevice(index), nullptr);
    EXPECT_EQ(accessor->GetSpeakerDevice(index), nullptr);
  }
  EXPECT_NE(accessor->GetVideoDevice(0), nullptr);
  EXPECT_EQ(accessor->GetSpeakerDeviceCount(), 0);
  // An empty speaker list has no default either, so callers must be ready for null.
  EXPECT_EQ(accessor->GetDefaultSpeakerDevice(), nullptr);
}

// The camera list goes to the report library in enumeration order: name, Base64 of the id
// (as base64 -d reads it back) and the non-USB flag; an empty id gives an empty text.
TEST_F(DeviceListTest, TheCameraListIsReportedWithBase64Ids) {
  // Decoding with a separate tool keeps an error in the project's own Base64 code from cancelling
  // itself out.
  ASSERT_TRUE(base::testing::HaveTool("base64")) << base::testing::MissingToolText("base64");
  dshow::DeviceScript script;
  // The pathless camera stands first on purpose. The finished list would put USB A before it, so
  // finding it first in the report shows that the report is made before the USB cameras are moved
  // forward.
  script.cameras = {Camera("Pathless"), Camera("USB A", kUsbPathA), Camera("Empty path", "")};
  script.microphones = {Microphone("Mic")};
  Install(script);
  // Must be recording before the provider exists, since the report is sent during initialisation.
  test::ScopedReportCalls reports;
  auto provider = InitializedProvider();
  const auto calls = reports.Calls("DURavozu::ReportCompet");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0]);
  bool flag = false;
  EXPECT_TRUE(calls[0]->GetBoolean("flag", &flag));
  EXPECT_TRUE(flag);
  const base::ListValue* params = nullptr;
  ASSERT_TRUE(calls[0]->GetList("params", &params));
  ASSERT_EQ(params->GetSize(), 3u);
  const struct {
    const char* name;
    std::string id;
    bool non_usb;
  } expected[] = {{"Pathless", "Pathless", true}, {"USB A", kUsbPathA, false},
                  {"Empty path", "", true}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    const base::DictionaryValue* record = nullptr;
    ASSERT_TRUE(params->GetDictionary(i, &record));
    std::string first, second;
    bool non_usb = false;
    EXPECT_TRUE(record->GetString("first", &first));
    EXPECT_TRUE(record->GetString("second", &second));
    EXPECT_TRUE(record->GetBoolean("flag", &non_usb));
    EXPECT_EQ(first, expected[i].name);
    EXPECT_EQ(non_usb, expected[i].non_usb);
    // An empty id must give an empty text, which is compared directly and needs no decoding.
    if (expected[i].id.empty()) {
      EXPECT_EQ(second, "");
      continue;
    }
    // Starts at a value other than success, so a tool that never set it cannot pass the check
    // below.
    int status = -1;
    EXPECT_EQ(base::testing::RunToolOnInput("base64 -d", second, &status), expected[i].id);
    EXPECT_EQ(status, 0);
  }

  // No camera, no report.
  dshow::DeviceScript empty;
  empty.microphones = {Microphone("Mic")};
  Install(empty);
  InitializedProvider();
  // The recorder is still the one from above, so the count staying at 1 means the second
  // initialisation added no report.
  EXPECT_EQ(reports.Calls("DURavozu::ReportCompet").size(), 1u);
}

// The capture filter of a device is looked up by enumerating again, so a camera plugged in
// after the lists were made is found although it is not listed.
TEST_F(DeviceListTest, CaptureFiltersAreFoundByEnumeratingAgain) {
  dshow::DeviceScript script;
  script.cameras = {Camera("USB A", kUsbPathA)};
  script.microphones = {Microphone("Mic")};
  script.microphones[0].description = "Described mic";
  Install(script);
  auto provider = InitializedProvider();

  script.cameras.push_back(Camera("Friendly", std::nullopt));
  script.cameras.back().description = "Plugged later";
  script.cameras.push_back(Camera("By name only", std::nullopt));
  // Replaces the devices after the lists were made: the accessor still counts one camera, while
  // the static lookups below see three.
  Install(script);
  EXPECT_EQ(provider->GetDeviceAccessor()->GetVideoDeviceCount(), 1);

  struct Lookup {
    bool video;
    std::string id;
    HRESULT result;
    bool found;
  };
  // A device has exactly one id: its path, else its description, else its friendly name. A lower
  // choice stops working once a higher one exists, which is why "Friendly" and "Mic" are not found
  // although devices have those names.
  const Lookup lookups[] = {
      {true, kUsbPathA, S_OK, true},
      {true, "Plugged later", S_OK, true},  // "Description" before "FriendlyName"
      {true, "Friendly", E_FAIL, false},
      {true, "By name only", S_OK, true},
      {true, "USB A", E_FAIL, false},  // a camera with a path is found by its path only
      {true, std::string(kUsbPathA) + " ", E_FAIL, false},
      {false, "Described mic", S_OK, true},
      {false, "Mic", E_FAIL, false},
      {false, "", E_FAIL, false},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.id);
    base::ScopedLogCapture log;
    com::ScopedComPtr<IBaseFilter> filter;
    const HRESULT hr =
        l.video ? DeviceAccessorImpl::GetVideoCaptureFilter(l.id, filter.Receive())
                : DeviceAccessorImpl::GetAudioCaptureFilter(l.id, filter.Receive());
    EXPECT_EQ(hr, l.result);
    EXPECT_EQ(static_cast<bool>(filter), l.found);
    // A failed lookup logs exactly one line, naming its category and E_FAIL in decimal; a
    // successful one must log none.
    EXPECT_EQ(log.Count(l.video ? "Get Video Filter Failed! Error:-2147467259"
                                : "Get Audio Filter Failed! Error:-2147467259"),
              l.found ? 0u : 1u);
  }

  // An empty category answers S_FALSE without a filter.
  Install(dshow::DeviceScript());
  com::ScopedComPtr<IBaseFilter> filter;
  base::ScopedLogCapture log;
  // S_FALSE passes a SUCCEEDED test although no filter was handed out, so a caller has to compare
  // with S_OK or look at the filter.
  EXPECT_EQ(DeviceAccessorImpl::GetVideoCaptureFilter(kUsbPathA, filter.Receive()), S_FALSE);
  EXPECT_FALSE(filter);
  EXPECT_EQ(log.Count("Video CreateClassEnumerator Failed! Error:1"), 1u);
}

TEST_F(DeviceListTest, EnumeratorsThatCannotBeMadeAreLogged) {
  Install(dshow::DefaultDeviceScript());
  com::ClassRegistry& registry = com::ClassRegistry::Get();
  {
    // The injected failure lasts until it is cleared, so both Enumerate and the static lookup meet
    // it.
    registry.InjectFailure(CLSID_SystemDeviceEnum, E_OUTOFMEMORY);
    base::ScopedLogCapture log;
    DeviceAccessorImpl accessor;
    EXPECT_FALSE(accessor.Enumerate());
    com::ScopedComPtr<IBaseFilter> filter;
    EXPECT_EQ(DeviceAccessorImpl::GetAudioCaptureFilter("Sorvetil Microphone", filter.Receive()),
              E_OUTOFMEMORY);
    registry.ClearFailure(CLSID_SystemDeviceEnum);
    // One line from Enumerate and one from the lookup; the number is E_OUTOFMEMORY in decimal.
    EXPECT_EQ(log.Count("Create ICreateDevEnum Failed! Error:-2147024882"), 2u);
    EXPECT_EQ(accessor.GetVideoDeviceCount(), 0);
  }
  {
    registry.InjectFailure(CLSID_MMDeviceEnumerator, E_FAIL);
    base::ScopedLogCapture log;
    DeviceAccessorImpl accessor;
    // Returns nothing, so the empty list and the log line are the only signs of the failure.
    accessor.EnumerateSpeakers();
    registry.ClearFailure(CLSID_MMDeviceEnumerator);
    EXPECT_EQ(accessor.GetSpeakerDeviceCount(), 0);
    // Stops here if the line is missing; otherwise the severity loop below would find nothing to
    // check and pass.
    ASSERT_EQ(log.Count("Failed to create IMMDeviceEnumerator: -2147467259"), 1u);
    for (const auto& line : log.lines()) {
      if (line.text.find("IMMDeviceEnumerator") != std::string::npos) {
        EXPECT_EQ(line.severity, logging::LOG_WARNING);
      }
    }
  }
  // Speakers are listed only on a thread that has entered an apartment.
  base::ScopedLogCapture log;
  // A new thread has not initialised COM, and 0x800401F0 is CO_E_NOTINITIALIZED. The accessor is
  // made inside the thread because it is bound to the thread that creates it, and the join ensures
  // that the line is written before it is counted.
  std::thread([] {
    DeviceAccessorImpl accessor;
    accessor.EnumerateSpeakers();
  }).join();
  EXPECT_EQ(log.Count("Check failed: ((HRESULT)0x800401F0L) != hr. "), 1u);
}

}  // namespace
}  // namespace media
