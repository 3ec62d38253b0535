// Launching, relaunching and losing the service, failed starts, conflicts and what a hostile
// service may send, against the fake service; and one launch of the real service program.
#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/bind.h"
#include "base/strings/utf_string_conversions.h"
#include "ipc_messages/broadcast_messages.h"
#include "plugins/launcher/service_controllor.h"
#include "plugins/launcher/window_handler_impl.h"
#include "testing/browser_host/launcher_fixture.h"
#include "testing/service_harness/service_process.h"

namespace browser_host {
namespace {

constexpr char16_t kChannelLost[] = u"直播服务出现问题,请刷新页面";

class LauncherLifecycleTest : public LauncherFixture {
 protected:
  // A process that has ended counts as gone, also while nobody has reaped it yet.
  static bool IsRunning(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }

  static int ThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string line;
      std::getline(comm, line);
      count += line == name;
    }
    ::closedir(dir);
    return count;
  }

  // Until `done` holds; false after `wait`.
  static bool PollUntilWithin(std::chrono::milliseconds wait, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  size_t NotifyErrors(int code) const {
    size_t count = 0;
    for (const DelegateCall& call : delegate_->CallsNamed("NotifyError")) count += call.numbers[0] == code;
    return count;
  }
};

// The channel fails (the service closes its end): the page hears of it once, pictures are
// dropped, and the next command other than MSG_SetInfo starts the service again under the
// same channel id.
TEST_F(LauncherLifecycleTest, AChannelErrorAndTheRelaunchUnderTheSameId) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Step("close", true)));
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("NotifyError", 1));
  const DelegateCall error = delegate_->CallsNamed("NotifyError")[0];
  EXPECT_EQ(error.numbers[0], 0);
  EXPECT_EQ(error.texts[0], base::UTF16ToUTF8(kChannelLost));
  EXPECT_EQ(delegate_->Count("Invalidate"), 1u);

  SetScript(List(WaitFor("MSG_Volume")));
  Page([](launcher::LaunchContextImpl* page) {
    page->SetInfo("{\"cs_id\":1}");  // Dropped: no channel is up.
    page->SetVolume(0.5);
  });
  ASSERT_TRUE(WaitForReceived(3));
  const Lines starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["argv"], starts[1]["argv"]);
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 520, 390)),
                            Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 520, 390)),
                            Wire("MSG_Volume", List(0.5))}));
  EXPECT_EQ(delegate_->Count("NotifyError"), 1u);
}

// Without a service path the start fails once, visibly; the channel stays started, so later
// commands start nothing and go nowhere until the next Launch.
TEST_F(LauncherLifecycleTest, AFailedStartIsOneErrorAndLaterCommandsStartNothing) {
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {{"no App Paths entry", ""}, {"a missing program", "/nonexistent/tovani"},
                        {"not a program", "/etc/hostname"}};
  size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetServicePath(c.path);
    Launch();
    ASSERT_TRUE(delegate_->WaitForCount("NotifyError", ++failures));
    const DelegateCall error = delegate_->CallsNamed("NotifyError").back();
    EXPECT_EQ(error.numbers[0], 5000);
    EXPECT_EQ(error.texts[0], "启动插件失败，请重新安装插件。");
    Page([](launcher::LaunchContextImpl* page) {
      page->SetVolume(0.5);
      page->SetGain(1);
    });
  }
  // The next Launch stops the old IPC thread after it has handled those commands.
  SetServicePath(FAKE_SERVICE_PROGRAM);
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch();
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            Wire("MSG_InitPlugin", List(Json::Int64(123), 7, "", 520, 390))}));
  EXPECT_EQ(delegate_->Count("NotifyError"), failures);
}

// Every Launch replaces thread, channel and id and ends the running service before it starts
// the next: one service is left, and its start found no other service window. The services
// before the last keep running once their channel is gone (a service slow to end), so only the
// launcher can have ended them, and it waits for that before the next start.
TEST_F(LauncherLifecycleTest, EveryLaunchEndsTheRunningServiceFirst) {
  for (size_t launches = 1; launches <= 3; ++launches) {
    if (launches < 3)
      SetScript(List(WaitFor("MSG_InitPlugin"), Step("stay", true)));
    else
      SetScript(List(WaitFor("MSG_InitPlugin")));
    Launch();
    ASSERT_TRUE(WaitForReceived(launches));
  }
  const Lines starts = Starts();
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_FALSE(starts[i]["other_service"].asBool()) << i;
    EXPECT_EQ(IsRunning(starts[i]["pid"].asInt()), i == 2) << i;
  }
  EXPECT_NE(starts[0]["argv"][1], starts[1]["argv"][1]);
  // One IPC thread, and one notification per observer.
  EXPECT_EQ(ThreadsNamed("IPCThread"), 1);
  SetScript(List());
  Page([](launcher::LaunchContextImpl* page) {
    page->controller()->OnMessageReceived(MSG_StopDone(IPC::MSG_ROUTING_NONE));
  });
  EXPECT_EQ(delegate_->Count("StopDone"), 1u);
}

TEST_F(LauncherLifecycleTest, TwoLaunchesInARowEndWithOneService) {
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Page([](launcher::LaunchContextImpl* page) {
    page->Launch({"1", "1", ""});
    page->Launch({"2", "2", ""});
  });
  ASSERT_TRUE(WaitForRecord([](const Lines& lines) {
    for (const Json::Value& line : Events(lines, "message"))
      if (line["fields"][0].asInt64() == 2) return true;
    return false;
  }));
  // The first thread went before it could start anything.
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_TRUE(IsRunning(Starts()[0]["pid"].asInt()));
  EXPECT_EQ(ThreadsNamed("IPCThread"), 1);
}

// Before the first Launch there is no IPC thread: commands are dropped, getters answer.
TEST_F(LauncherLifecycleTest, CommandsBeforeTheFirstLaunchAreDropped) {
  Page([](launcher::LaunchContextImpl* page) {
    page->SetDevice(1, 2, "{}");
    page->SetDeviceV2(1, 2, 3, "{}");
    page->SetAudioCaptureDevice(1);
    page->SetSpeakerDevice(1);
    page->StartPreview(false);
    page->SetMixerOpen(true);
    page->StartLive("{}");
    page->StartLiveByAlias("{}");
    page->StopLive();
    page->PlayRtpByAlias("{}", "{}");
    page->StopPlayRtp();
    page->SetVolume(1);
    page->SetPlayVolume(1);
    page->SetGain(1);
    page->SetEqualizerMode(1);
    page->SendIMMessage("{}");
    page->SetInfo("{}");
    EXPECT_EQ(page->GetLiveStream(), "");
    EXPECT_EQ(page->GetSystemInfo().rfind("{\"cpu\":{", 0), 0u);
  });
  EXPECT_EQ(ThreadsNamed("IPCThread"), 0);
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch();
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(Starts().size(), 1u);
}

void Signal(bool* done) { *done = true; }

// A context deleted while the IPC thread's notice that it has made its channel still waits on
// the UI loop: the notice finds the context gone and touches nothing.
TEST_F(LauncherLifecycleTest, AContextDeletedBeforeItsThreadNoticeRanIsNeverTouched) {
  RecordingDelegate other(host_->ui_thread_id());
  bool after_notice = false;
  host_->RunOnUI([&] {
    auto doomed = std::make_unique<launcher::LaunchContextImpl>(&other);
    EXPECT_TRUE(doomed->Launch({"1", "1", ""}));
    doomed.reset();
    // Queued behind the notice.
    MessageLoop::current()->PostTask(FROM_HERE, base::Bind(&Signal, &after_notice));
  });
  bool seen = false;
  for (int i = 0; i < 1000 && !seen; ++i) {
    host_->RunOnUI([&] { seen = after_notice; });
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(seen);
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch();
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_TRUE(other.Calls().empty());
}

// A conflict is shown once; every later channel error of this page stays silent, even after
// a new Launch.
TEST_F(LauncherLifecycleTest, AfterAConflictChannelErrorsStaySilent) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_Connect_Conflict", List()), Step("close", true)));
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("NotifyError", 1));
  const DelegateCall conflict = delegate_->CallsNamed("NotifyError")[0];
  EXPECT_EQ(conflict.numbers[0], 1);
  EXPECT_EQ(conflict.texts[0], "直播连接已断开");
  ASSERT_TRUE(WaitForEvents("closed", 1));
  SetScript(List(WaitFor("MSG_InitPlugin"), Step("close", true)));
  Launch();
  ASSERT_TRUE(WaitForEvents("closed", 2));
  // A fence: the service's later report arrives after the errors would have.
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_StopDone", List())));
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("StopDone", 1));
  EXPECT_EQ(delegate_->Count("NotifyError"), 1u);
  Page([](launcher::LaunchContextImpl* page) {
    EXPECT_FALSE(page->window_handler()->picture_enabled());
  });
}

// What a hostile service can do to the channel: a header announcing more than the limit, or a
// hello with the wrong secret, ends the channel (error 0); unreadable messages in a flood are
// dropped without a word while the channel stays up.
TEST_F(LauncherLifecycleTest, BrokenFramingOrAWrongSecretEndTheChannel) {
  IPC::Message huge(IPC::MSG_ROUTING_NONE, MSG_GetStream::ID, IPC::Message::PRIORITY_NORMAL);
  std::string huge_hex = Hex(huge, 16);
  huge_hex.replace(0, 8, "01000008");  // Payload size 0x08000001, little-endian.
  struct Case {
    const char* what;
    Json::Value steps;
    std::string hello;
  };
  const Case cases[] = {
      {"oversized header", List(WaitFor("MSG_InitPlugin"), Step("send_raw", huge_hex)), ""},
      {"wrong secret", List(WaitFor("hello")), "wrong_secret"},
  };
  size_t errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScript(c.steps, c.hello);
    Launch();
    ASSERT_TRUE(delegate_->WaitForCount("NotifyError", ++errors));
    EXPECT_EQ(delegate_->CallsNamed("NotifyError").back().numbers[0], 0);
  }
}

TEST_F(LauncherLifecycleTest, AFloodOfUnreadableMessagesIsDroppedAndTheChannelStays) {
  // 1,000 device lists cut short, each with a count that runs past its payload.
  IPC::Message cut(IPC::MSG_ROUTING_NONE, MSG_DevicesV2::ID, IPC::Message::PRIORITY_NORMAL);
  cut.WriteInt(5);
  cut.WriteInt(3);
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += Hex(cut, cut.size());
  SetScript(List(WaitFor("MSG_InitPlugin"), Step("send_raw", flood), Send("MSG_StopDone", List()),
                 WaitFor("MSG_Volume")));
  Launch();
  ASSERT_TRUE(delegate_->WaitForCount("StopDone", 1));
  EXPECT_EQ(delegate_->Calls().size(), 1u);
  // The channel still carries commands.
  Page([](launcher::LaunchContextImpl* page) { page->SetVolume(0.5); });
  ASSERT_TRUE(WaitForReceived(2));
  EXPECT_EQ(Received().back(), Wire("MSG_Volume", List(0.5)));
}

// A service that connects and never says hello holds the commands in the channel; the page's
// next Launch ends it (it would not end by itself) and starts afresh.
TEST_F(LauncherLifecycleTest, AnIdleServiceHoldsNothingUp) {
  SetScript(List(Step("stay", true)), "none");
  Launch();
  ASSERT_TRUE(WaitForEvents("connect", 1));
  Page([](launcher::LaunchContextImpl* page) { page->SetVolume(0.5); });
  SetScript(List(WaitFor("MSG_InitPlugin")));
  Launch();
  ASSERT_TRUE(WaitForRecord([](const Lines& lines) {
    const Lines messages = Events(lines, "message");
    return !messages.empty() && messages.back()["name"].asString() == "MSG_InitPlugin";
  }));
  const Lines starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_FALSE(IsRunning(starts[0]["pid"].asInt()));
  EXPECT_TRUE(IsRunning(starts[1]["pid"].asInt()));
  EXPECT_TRUE(delegate_->CallsNamed("NotifyError").empty());
}

#ifdef TOVANI_PROGRAM
// The real service program, started through App Paths: it connects, takes MSG_InitPlugin and
// the page's command, and a second Launch replaces it: the first goes, the next one runs.
TEST_F(LauncherLifecycleTest, TheRealServiceConnectsAndIsReplacedOnTheNextLaunch) {
  SetServicePath(TOVANI_PROGRAM);
  const std::string log = folders_.log_path();
  // A real service's start: seconds on a loaded machine.
  const auto wait = service_harness::kServiceWait;
  Launch("123", "7", "");
  Page([](launcher::LaunchContextImpl* page) { page->SetGain(2); });
  ASSERT_TRUE(service_harness::WaitForFileText(log, "OnMessageInitPlugin: 123 7 \"\" 520 390", 1, wait))
      << service_harness::ReadFile(log);
  ASSERT_TRUE(service_harness::WaitForFileText(log, "OnMessageSetGain: 2 ", 1, wait))
      << service_harness::ReadFile(log);
  HWND first = FindWindowExW(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr);
  ASSERT_NE(first, nullptr);
  DWORD first_pid = 0;
  GetWindowThreadProcessId(first, &first_pid);

  Launch("123", "7", "");
  ASSERT_TRUE(service_harness::WaitForFileText(log, "OnMessageInitPlugin", 2, wait))
      << service_harness::ReadFile(log);
  // Its channel gone, the first service ends by itself if the launch did not end it first: its
  // window goes in its teardown, and a sanitized one may still be in its exit checks now.
  EXPECT_TRUE(PollUntil([&] { return !IsRunning(static_cast<int>(first_pid)); }));
  EXPECT_TRUE(delegate_->CallsNamed("NotifyError").empty());
  // The page's end closes the channel, and the service ends with it.
  HWND second = FindWindowExW(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr);
  DWORD second_pid = 0;
  GetWindowThreadProcessId(second, &second_pid);
  EXPECT_NE(second_pid, first_pid);
  host_->RunOnUI([this] { context_.reset(); });
  EXPECT_TRUE(PollUntil([&] { return !IsRunning(static_cast<int>(second_pid)); }));
}

// Two pages (two plug-in instances) launch the real service at the same moment: neither finds
// a service to end, both start one, and the later of the two services hands its channel id to
// the earlier and exits. That start is no failure: the page it was for is served by the
// running service, and the other page, whose service moved on, hears of the conflict. Rounds
// are played until one of them has shown the hand-over (a service that started late enough
// ends the other's service instead, which is no hand-over).
TEST_F(LauncherLifecycleTest, TwoPagesLaunchingAtOnceAreServedThroughTheHandOver) {
  SetServicePath(TOVANI_PROGRAM);
  const std::string log = folders_.log_path();
  const auto wait = service_harness::kServiceWait;
  constexpr char kHandedOver[] = "Another service runs: channel handed over";
  constexpr int kRounds = 5;
  const std::string uids[2] = {"111", "222"};
  bool shown = false;
  for (int round = 0; round < kRounds && !shown; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const auto count_in_log = [&](const std::string& text) {
      return service_harness::CountOccurrences(service_harness::ReadFile(log), text);
    };
    const int handed_before = count_in_log(kHandedOver);
    int served_before[2];
    for (int i = 0; i < 2; ++i)
      served_before[i] = count_in_log("OnMessageInitPlugin: " + uids[i] + " ");
    std::unique_ptr<RecordingDelegate> delegates[2];
    std::unique_ptr<launcher::LaunchContextImpl> pages[2];
    for (auto& delegate : delegates)
      delegate = std::make_unique<RecordingDelegate>(host_->ui_thread_id());
    host_->RunOnUI([&] {
      for (int i = 0; i < 2; ++i)
        pages[i] = std::make_unique<launcher::LaunchContextImpl>(delegates[i].get());
      // In one task of the page's thread: the launches leave for their IPC threads together.
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(pages[i]->Launch({uids[i], "7", ""}));
    });
    // Settled: one page is served (its MSG_InitPlugin reached a service) with no error, and
    // the other has heard that its service went (a conflict, or its channel's end).
    const auto served = [&](int i) {
      return count_in_log("OnMessageInitPlugin: " + uids[i] + " ") > served_before[i] &&
             delegates[i]->Count("NotifyError") == 0;
    };
    const auto told = [&](int i) { return delegates[i]->Count("NotifyError") > 0; };
    const bool settled = PollUntilWithin(wait, [&] {
      return (served(0) && told(1)) || (served(1) && told(0));
    });
    for (int i = 0; i < 2; ++i) {
      for (const DelegateCall& error : delegates[i]->CallsNamed("NotifyError"))
        EXPECT_NE(error.numbers[0], 5000) << "page " << uids[i] << ": " << error.texts[0];
    }
    EXPECT_TRUE(settled) << "page " << uids[0] << ": " << delegates[0]->Count("NotifyError")
                         << " NotifyError, page " << uids[1] << ": "
                         << delegates[1]->Count("NotifyError") << " NotifyError\n"
                         << service_harness::ReadFile(log);
    shown = count_in_log(kHandedOver) > handed_before;
    // The page whose service moved on hears of the conflict, or of its channel's end where the
    // service closed that channel before the conflict message went out (the service's matter,
    // not the launch's): never of a failed start.
    for (int i = 0; i < 2; ++i) {
      if (!told(i)) continue;
      const int code = delegates[i]->CallsNamed("NotifyError")[0].numbers[0];
      EXPECT_TRUE(code == 1 || code == 0) << "page " << uids[i] << ": " << code;
    }
    // One service serves the pages; it ends with them.
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr);
    DWORD pid = 0;
    if (window) GetWindowThreadProcessId(window, &pid);
    EXPECT_NE(pid, 0u);
    host_->RunOnUI([&] {
      for (auto& page : pages) page.reset();
    });
    EXPECT_TRUE(PollUntilWithin(wait, [&] {
      return FindWindowExW(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr) == nullptr;
    }));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(shown) << "no round showed a hand-over";
}
#endif

}  // namespace
}  // namespace browser_host
