// The page's commands as the service receives them, the launch parameters, the order on the
// wire after a connect, and the rules on live state, against the fake service.
#include <string>
#include <vector>

#include "base/strings/super_fast_hash.h"
#include "plugins/launcher/window_handler_impl.h"
#include "testing/browser_host/launcher_fixture.h"

namespace browser_host {
namespace {

class LauncherCommandsTest : public LauncherFixture {};

// The service's device lists, then the page's ids of them.
Json::Value DevicesStep() {
  return Send(
      "MSG_DevicesV2",
      List(List(Device("\\\\?\\usb#vid_046d&pid_0825", "HD 摄像头", true)),
           List(Device("{0.0.1.00000000}.{mic}", "麦克风", false)),
           List(Device("{0.0.0.00000000}.{spk}", "Speakers", false))));
}

TEST_F(LauncherCommandsTest, EveryCommandBuildsItsMessageWithItsFields) {
  SetScript(List(WaitFor("MSG_InitPlugin"), DevicesStep()));
  Launch("123abc", "x", "cmd");
  ASSERT_TRUE(delegate_->WaitForCount("ReceiveDevicesV2", 1));
  const DelegateCall devices = delegate_->CallsNamed("ReceiveDevicesV2")[0];
  const int cam = static_cast<int>(devices.lists[0][0].id);
  const int mic = static_cast<int>(devices.lists[1][0].id);
  const int spk = static_cast<int>(devices.lists[2][0].id);
  EXPECT_EQ(devices.lists[0][0].id, base::Hash("\\\\?\\usb#vid_046d&pid_0825"));
  const std::string json = "{\"stream_id\":\"直播间\",\"up_token\":\"t\",\"app_id\":\"a\"}";

  Page([&](launcher::LaunchContextImpl* page) {
    page->SetDevice(cam, mic, "{\"protocol\":1}");
    page->SetDevice(12345, mic, "");  // Not in the list: the id goes out empty.
    page->SetDeviceV2(cam, mic, spk, "{}");
    page->SetAudioCaptureDevice(mic);
    page->SetSpeakerDevice(spk);
    page->StartPreview(false);
    page->StartPreview(true);  // Nothing at all.
    page->SetMixerOpen(true);
    page->StartLive(json);
    page->StartLiveByAlias("{\"alias\":\"别名\"}");
    page->StopLive();
    page->PlayRtpByAlias("{\"alias\":\"a\",\"token\":\"t\"}", "{\"volume\":1}");
    page->StopPlayRtp();
    page->SetVolume(0.5);
    page->SetPlayVolume(0.25);
    page->SetGain(2.5);
    page->SetEqualizerMode(3);
    page->SendIMMessage("{\"text\":\"你好 \\\"世界\\\"\"}");
    page->SetInfo("{\"cs_id\":5}");
  });
  const std::vector<std::string> expected = {
      Wire("MSG_InitPlugin", List(Json::Int64(123), 0, "cmd", 520, 390)),
      Wire("MSG_Set_Device", List("\\\\?\\usb#vid_046d&pid_0825", "{0.0.1.00000000}.{mic}",
                                  "{\"protocol\":1}")),
      Wire("MSG_Set_Device", List("", "{0.0.1.00000000}.{mic}", "")),
      Wire("MSG_Set_DeviceV2", List("\\\\?\\usb#vid_046d&pid_0825", "{0.0.1.00000000}.{mic}",
                                    "{0.0.0.00000000}.{spk}", "{}")),
      Wire("MSG_Set_AudioCaptureDevice", List("{0.0.1.00000000}.{mic}")),
      Wire("MSG_Set_SpeakerDevice", List("{0.0.0.00000000}.{spk}")),
      Wire("MSG_Capture", List(false)),
      Wire("MSG_Set_MixerOpen", List(true)),
      Wire("MSG_StartLive", List(json)),
      Wire("MSG_StartLiveByAlias", List("{\"alias\":\"别名\"}")),
      Wire("MSG_StopLive", List()),
      Wire("MSG_PlayRtpByAlias", List("{\"alias\":\"a\",\"token\":\"t\"}", "{\"volume\":1}")),
      Wire("MSG_StopPlayRtp", List()),
      Wire("MSG_Volume", List(0.5)),
      Wire("MSG_PlayVolume", List(0.25)),
      Wire("MSG_Gain", List(2.5)),
      Wire("MSG_EqualizerMode", List(3)),
      Wire("MSG_IMMessage", List("{\"text\":\"你好 \\\"世界\\\"\"}")),
      Wire("MSG_SetInfo", List("{\"cs_id\":5}")),
  };
  ASSERT_TRUE(WaitForReceived(expected.size()));
  EXPECT_EQ(Received(), expected);
  EXPECT_EQ(slept_, (std::vector<int64_t>{1000}));
  // SetInfo leaves the page live, as a start does.
  Page([](launcher::LaunchContextImpl* page) { EXPECT_TRUE(page->live()); });
  for (const DelegateCall& call : delegate_->Calls()) EXPECT_TRUE(call.on_ui_thread) << call.name;
}

// StopLive waits first (the wait here sends a volume), then posts MSG_StopLive, then drops the
// picture (the repaint request it makes sends a gain).
TEST_F(LauncherCommandsTest, StopLiveWaitsThenPostsThenDropsThePicture) {
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch();
  ASSERT_TRUE(WaitForReceived(1));
  on_sleep_ = [this] { context_->SetVolume(0.75); };
  delegate_->SetHook("Invalidate", [this] { context_->SetGain(1.5); });
  Page([](launcher::LaunchContextImpl* page) {
    page->SetDevice(0, 0, "");
    EXPECT_TRUE(page->window_handler()->picture_enabled());
    page->StopLive();
    EXPECT_FALSE(page->window_handler()->picture_enabled());
  });
  ASSERT_TRUE(WaitForReceived(5));
  const std::vector<std::string> received = Received();
  EXPECT_EQ(std::vector<std::string>(received.begin() + 2, received.end()),
            (std::vector<std::string>{Wire("MSG_Volume", List(0.75)), Wire("MSG_StopLive", List()),
                                      Wire("MSG_Gain", List(1.5))}));
  EXPECT_EQ(slept_, (std::vector<int64_t>{1000}));
}

// Pictures are enabled by the device commands and dropped by StartPreview(false); each drop
// asks the host to repaint the (fitted) view.
TEST_F(LauncherCommandsTest, PictureStates) {
  Page([](launcher::LaunchContextImpl* page) {
    launcher::WindowHandlerImpl* view = page->window_handler();
    view->SetWindow({nullptr, {10, 10, 651, 370}});
    EXPECT_FALSE(view->picture_enabled());
    page->SetDevice(0, 0, "");
    EXPECT_TRUE(view->picture_enabled());
    page->StartPreview(true);
    EXPECT_TRUE(view->picture_enabled());
    page->StartPreview(false);
    EXPECT_FALSE(view->picture_enabled());
    page->SetDeviceV2(0, 0, 0, "");
    EXPECT_TRUE(view->picture_enabled());
  });
  // Not launched yet: the repaint requests go to the page only once Launch attached the view.
  EXPECT_EQ(delegate_->Count("Invalidate"), 0u);
  SetScript(List(WaitFor("MSG_InitPlugin"), Step("close", true)));
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("NotifyError", 1));
  Page([](launcher::LaunchContextImpl* page) {
    EXPECT_FALSE(page->window_handler()->picture_enabled());
    page->SetDevice(0, 0, "");
    page->StartPreview(false);
  });
  const std::vector<DelegateCall> repaints = delegate_->CallsNamed("Invalidate");
  ASSERT_EQ(repaints.size(), 2u);
  for (const DelegateCall& call : repaints) EXPECT_EQ(call.rect, (RECT{10, 10, 654, 370}));
}

TEST_F(LauncherCommandsTest, InitPluginCarriesTheLaunchNumbersAndTheViewAtConnectTime) {
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch("123abc", "x", "");
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Received()[0], Wire("MSG_InitPlugin", List(Json::Int64(123), 0, "", 520, 390)));

  // A window set now reaches the service only with the next connection, fitted.
  Page([](launcher::LaunchContextImpl* page) {
    page->GetWindowHandler()->SetWindow({nullptr, {0, 0, 521, 391}});
  });
  Launch("9007199254740993", "-12", "再来");
  ASSERT_TRUE(WaitForReceived(2));
  EXPECT_EQ(Received()[1],
            Wire("MSG_InitPlugin", List(Json::Int64(9007199254740993LL), -12, "再来", 524, 391)));
}

TEST_F(LauncherCommandsTest, TheFittedViewAnnouncedForEachKindOfWindow) {
  struct Case {
    RECT window;
    int width, height;
  };
  const Case cases[] = {{{0, 0, 100, 100}, 320, 240}, {{0, 0, 360, 640}, 360, 640},
                        {{0, 0, 270, 480}, 320, 480}, {{5, 5, 3005, 3005}, 1200, 900}};
  SetScript(List(WaitFor("MSG_InitPlugin")));
  size_t launches = 0;
  for (const Case& c : cases) {
    Page([&](launcher::LaunchContextImpl* page) { page->GetWindowHandler()->SetWindow({nullptr, c.window}); });
    Launch();
    ASSERT_TRUE(WaitForReceived(++launches));
    EXPECT_EQ(Received().back(), Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", c.width, c.height)));
  }
}

// The page's usual script: Launch and a command in one task. The command reaches the IPC
// thread before the launcher's own start, starts channel and service itself, and the
// launcher's start that follows leaves them be: one service, and the command after
// MSG_InitPlugin.
TEST_F(LauncherCommandsTest, LaunchAndACommandInOneTaskGiveOneServiceInOrder) {
  SetScript(List(WaitFor("MSG_Set_DeviceV2")));
  Page([](launcher::LaunchContextImpl* page) {
    page->Launch({"1", "2", ""});
    page->SetDeviceV2(0, 0, 0, "{}");
  });
  ASSERT_TRUE(WaitForReceived(2));
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            Wire("MSG_InitPlugin", List(Json::Int64(1), 2, "", 520, 390)),
                            Wire("MSG_Set_DeviceV2", List("", "", "", "{}"))}));
  // A later command goes to the same service.
  Page([](launcher::LaunchContextImpl* page) { page->SetGain(1); });
  ASSERT_TRUE(WaitForReceived(3));
  EXPECT_EQ(Starts().size(), 1u);
  const Lines hello = Events(Record(), "hello");
  ASSERT_EQ(hello.size(), 1u);
  // The plug-in checks the secret, so its own hello is its process id alone.
  EXPECT_EQ(hello[0]["payload_size"].asInt(), 4);
  EXPECT_EQ(hello[0]["peer"].asInt(), static_cast<int>(::getpid()));
}

// The first command waits in the channel's queue and starts everything; those after it are
// handed to the starting channel, which writes them right after its hello. So: the commands
// handed over, MSG_InitPlugin, then the queue newest first. A MSG_SetInfo while nothing is
// started is dropped and starts nothing.
TEST_F(LauncherCommandsTest, WireOrderAfterTheConnect) {
  SetScript(List(WaitFor("MSG_Volume")));
  Page([](launcher::LaunchContextImpl* page) {
    page->Launch({"1", "2", ""});
    page->SetInfo("{\"cs_id\":1}");
    page->SetVolume(0.5);
    page->SetGain(2);
    page->SetEqualizerMode(2);
  });
  ASSERT_TRUE(WaitForReceived(4));
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            Wire("MSG_Gain", List(2.0)), Wire("MSG_EqualizerMode", List(2)),
                            Wire("MSG_InitPlugin", List(Json::Int64(1), 2, "", 520, 390)),
                            Wire("MSG_Volume", List(0.5))}));
  EXPECT_EQ(Starts().size(), 1u);
}

// Live rules: (live, what the service reports) -> page events, with MSG_StopLive posted
// before the error is raised. A MSG_StopDone after each report marks the end of its events.
TEST_F(LauncherCommandsTest, LiveRules) {
  struct Case {
    const char* what;
    bool live;
    Json::Value report;  // A send step.
    std::vector<std::string> events;
    bool stops;
  };
  const Case cases[] = {
      {"failed status while live", true, Send("MSG_LiveStatus", List(false, "服务的文字")),
       {"Invalidate", "NotifyError 1 网络错误导致直播中断,请重试"}, true},
      {"failed status while not live", false, Send("MSG_LiveStatus", List(false, "x")), {}, false},
      {"good status while live", true, Send("MSG_LiveStatus", List(true, "x")), {}, false},
      {"upload -5 while live", true, Send("MSG_UploadStatus", List(-5, "a")),
       {"UploadSuccessDone -5 a"}, false},
      {"upload 1000 while live", true, Send("MSG_UploadStatus", List(1000, "上传成功")),
       {"UploadSuccessDone 1000 上传成功"}, false},
      {"upload 1001 while live", true, Send("MSG_UploadStatus", List(1001, "失败")),
       {"Invalidate", "NotifyError 1001 失败"}, true},
      {"upload 1000 while not live", false, Send("MSG_UploadStatus", List(1000, "x")), {}, false},
      {"upload 1001 while not live", false, Send("MSG_UploadStatus", List(1001, "x")), {}, false},
  };
  // The error's event sends a marker, so the record shows what was posted before it.
  delegate_->SetHook("NotifyError", [this] { context_->SetPlayVolume(0.5); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScript(List(WaitFor("MSG_EqualizerMode"), c.report, Send("MSG_StopDone", List())));
    const size_t before_calls = delegate_->Calls().size();
    const size_t before_stops = delegate_->Count("StopDone");
    Launch();
    Page([&](launcher::LaunchContextImpl* page) {
      if (c.live) page->StartLive("{}");
      page->SetEqualizerMode(1);
    });
    ASSERT_TRUE(delegate_->WaitForCount("StopDone", before_stops + 1));
    std::vector<std::string> events;
    const std::vector<DelegateCall> calls = delegate_->Calls();
    for (size_t i = before_calls; i < calls.size(); ++i) {
      const DelegateCall& call = calls[i];
      if (call.name == "StopDone") continue;
      std::string text = call.name;
      for (long long n : call.numbers) text += " " + std::to_string(n);
      for (const std::string& t : call.texts) text += " " + t;
      events.push_back(text);
    }
    EXPECT_EQ(events, c.events);
    Page([&](launcher::LaunchContextImpl* page) { EXPECT_EQ(page->live(), c.live && !c.stops); });
    if (c.stops) {
      ASSERT_TRUE(WaitForRecord([](const Lines& lines) {
        const Lines messages = Events(lines, "message");
        return !messages.empty() && messages.back()["name"].asString() == "MSG_PlayVolume";
      }));
      const std::vector<std::string> received = Received();
      EXPECT_EQ(received[received.size() - 2], Wire("MSG_StopLive", List()));
    }
  }
}

TEST_F(LauncherCommandsTest, ServiceReportsBecomePageEvents) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_GetStream", List("stream-9")),
                 Send("MSG_Set_Device_Result", List(true, "", "640x480")),
                 Send("MSG_Volume", List(0.25)), Send("MSG_StatusReport", List("h", "{\"fps\":25}")),
                 Send("MSG_PlayStatus", List(1002, "首帧")), Send("MSG_Devices", List(List(), List())),
                 Send("MSG_StopDone", List())));
  Page([](launcher::LaunchContextImpl* page) { EXPECT_EQ(page->GetLiveStream(), ""); });
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("StopDone", 1));
  Page([](launcher::LaunchContextImpl* page) { EXPECT_EQ(page->GetLiveStream(), "stream-9"); });
  std::vector<std::string> events;
  for (const DelegateCall& call : delegate_->Calls()) {
    std::string text = call.name;
    for (long long n : call.numbers) text += " " + std::to_string(n);
    for (const std::string& t : call.texts) text += " " + t;
    if (call.name == "ReceiveVolume") text += " " + std::to_string(call.volume);
    events.push_back(text);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"OnSetDeviceResult 1  640x480", "ReceiveVolume 0.250000",
                                              "ReportStatus h {\"fps\":25}", "PlayStatus 1002 首帧",
                                              "ReceiveDevices [] []", "StopDone"}));
}

}  // namespace
}  // namespace browser_host
