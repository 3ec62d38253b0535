// The service program as a real separate process, driven from here through the plug-in's end
// of its channel. Every started service is bounded in time and killed at the end of its test.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ipc/channel_name.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_finder.h"
#include "platform/winstub/window_socket_name.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/service_harness/catalog_samples.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"
#include "testing/service_harness/service_process.h"

namespace service_harness {
namespace {

using std::chrono::milliseconds;
// A bound for what should take well under a second.
constexpr milliseconds kWait = kServiceWait;

std::vector<std::string> ChannelArgs(const std::string& channel_id) {
  return {"--channel_id=" + channel_id};
}

class TovaniProcessTest : public ::testing::Test {
 protected:
  // Every service of the test writes its report-library records to one file.
  std::unique_ptr<ServiceProcess> Start(const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env = {}) {
    env["SORVETIL_REPORT_LOG"] = ReportPath();
    // The register mode installs under the program-files root: never the machine's own.
    env["SORVETIL_PROGRAM_FILES"] = folders_.app_data() + "/program-files";
    auto process = std::make_unique<ServiceProcess>(TOVANI_PROGRAM, args, env);
    EXPECT_TRUE(process->started());
    return process;
  }
  std::string ReportPath() const { return folders_.app_data() + "/report.jsonl"; }
  // The processes that sent the start-up report (type 8), in order, as python3's json module
  // reads the report records.
  std::vector<pid_t> StartupReportPids() const {
    EXPECT_TRUE(sorvetil::media_tools::ToolInPath("python3"))
        << sorvetil::media_tools::MissingToolText("python3");
    int status = -1;
    const std::string out = sorvetil::media_tools::RunCapture(
        "python3 -c 'import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "  o = json.loads(line)\n"
        "  if o[\"call\"] == \"DVReport::Report\" and o[\"type\"] == 8: print(o[\"pid\"])' '" +
            ReportPath() + "'",
        &status);
    EXPECT_EQ(status, 0) << "python3 could not read the report records";
    std::vector<pid_t> pids;
    std::istringstream lines(out);
    for (pid_t pid; lines >> pid;)
      pids.push_back(pid);
    return pids;
  }
  // Sockets that connect to the running service's single-instance window and write `bytes`
  // (nothing: they connect and hang), as a local program of the same user could.
  std::vector<winstub::ScopedFd> ConnectToTheInstanceWindow(int count,
                                                            const std::vector<uint8_t>& bytes) {
    std::vector<winstub::ScopedFd> sockets;
    const auto files = winstub::ListWindowSockets(
        folders_.runtime(), true, winstub::WindowSocketName::EncodeClass("tovani_message_window"));
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return sockets;
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    while (static_cast<int>(sockets.size()) < count && std::chrono::steady_clock::now() < give_up) {
      int error = 0;
      winstub::ScopedFd fd = winstub::ConnectToPath(folders_.runtime(), files[0], &error);
      if (!fd.is_valid()) {
        EXPECT_EQ(error, EAGAIN) << "only a full backlog may hold a connect back";
        continue;  // the service takes them as fast as it can
      }
      if (!bytes.empty()) {
        EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
      }
      sockets.push_back(std::move(fd));
    }
    EXPECT_EQ(static_cast<int>(sockets.size()), count);
    return sockets;
  }
  std::string Log() const { return ReadFile(folders_.log_path()); }
  bool WaitForLog(const std::string& text, int count = 1) const {
    return WaitForFileText(folders_.log_path(), text, count, kWait);
  }

  ScopedServiceFolders folders_;
};

TEST_F(TovaniProcessTest, WithoutAChannelIdItShowsItsMessageAndExits) {
  auto tovani = Start({});
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  EXPECT_NE(tovani->Stderr().find("提示: 启动直播插件失败,请进入直播间"), std::string::npos);
  // Nothing of the service was started: no window for a plug-in to find.
  EXPECT_EQ(folders_.CountWindowSockets(), 0);
  EXPECT_EQ(CountOccurrences(Log(), "MediaProvider Initialize Failed!"), 0);
}

TEST_F(TovaniProcessTest, RunModesMatchExactly) {
  struct Case {
    std::vector<std::string> args;
    bool register_mode;
  };
  const Case cases[] = {
      {{"--process_type=register", "--channel_id=1.1.11\\7"}, true},
      {{"--process_type=register", "--u"}, true},
      {{"--process_type=Register", "--channel_id=1.1.11\\7"}, false},
      {{"--process_type=other"}, false},
      // Not ASCII: still a value that matches no mode, not the default mode.
      {{"--process_type=r\xC3\xA9gister", "--channel_id=1.1.11\\7"}, false},
  };
  int registrations = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto tovani = Start(c.args);
    EXPECT_EQ(tovani->WaitForExit(kWait), 0);
    registrations += c.register_mode;
    EXPECT_EQ(CountOccurrences(Log(), "Register mode ("), registrations);
    EXPECT_EQ(CountOccurrences(Log(), "Start Command Line:"), 0);
  }
  EXPECT_EQ(CountOccurrences(Log(), "Register mode (uninstall)"), 1);
}

// The switch wait_for_debug holds the start, its notice on stderr, until a debugger attaches
// (here this test, as a tracer that never stops it) or the process is sent SIGCONT. Held, the
// service goes no further: it neither connects the channel it was given nor logs another
// line; sent SIGCONT, it connects and runs. Before the wait it has not yet chosen its run
// mode: the traced start has none to run and ends at once.
TEST_F(TovaniProcessTest, WaitForDebugHoldsTheStartUntilADebuggerOrSigcont) {
  // Long enough for a service that went on to connect on a quiet machine many times over.
  constexpr milliseconds kHeld{3000};
  // Whether the process is there with SIGCONT caught: its wait has begun.
  auto waiting = [](pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> (SIGCONT - 1) & 1) != 0;
    }
    return false;
  };
  for (const bool by_debugger : {false, true}) {
    SCOPED_TRACE(by_debugger ? "a debugger attaches" : "SIGCONT");
    // A leak checker's exit refuses to run in a traced process and fails it: the traced start
    // goes without one.
    std::map<std::string, std::string> env;
    if (by_debugger) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                            "detect_leaks=0";
    }
    const int starts_before = CountOccurrences(Log(), "Start Command Line:");
    PluginChannelPeer plugin;
    ASSERT_TRUE(plugin.listening());
    // A traced service is kept from its channel: its waits for the tracer's signal stops
    // would be nobody's to end.
    auto tovani = Start(by_debugger ? std::vector<std::string>{"--wait_for_debug",
                                                               "--process_type=none"}
                                    : std::vector<std::string>{"--wait_for_debug",
                                                               "--channel_id=" +
                                                                   plugin.channel_id()},
                        env);
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    while (!(waiting(tovani->pid()) &&
             tovani->Stderr().find("notice: wait for debug!") != std::string::npos) &&
           tovani->running() && std::chrono::steady_clock::now() < give_up) {
      ::poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(tovani->running()) << "the start was not held";
    ASSERT_TRUE(waiting(tovani->pid())) << tovani->Stderr();
    EXPECT_NE(tovani->Stderr().find(std::to_string(tovani->pid())), std::string::npos);
    // Held: nothing comes on the channel and nothing more in the log, for as long as it is
    // watched.
    const std::string log_when_held = Log();
    const auto held_until = std::chrono::steady_clock::now() + kHeld;
    while (std::chrono::steady_clock::now() < held_until) {
      ASSERT_FALSE(plugin.WaitForConnected(milliseconds(50))) << "the held start connected";
      ASSERT_EQ(Log(), log_when_held) << "the held start logged";
      ASSERT_TRUE(tovani->running()) << "the held start ended";
    }
    EXPECT_EQ(CountOccurrences(log_when_held, "Start Command Line:"), starts_before);
    if (by_debugger) {
      // Seized, not attached: the tracee is never stopped, it only has a tracer now.
      ASSERT_EQ(::ptrace(PTRACE_SEIZE, tovani->pid(), nullptr, nullptr), 0) << errno;
      EXPECT_EQ(tovani->WaitForExit(kWait), 0);
      EXPECT_EQ(CountOccurrences(Log(), "Start Command Line:"), starts_before);
    } else {
      ASSERT_EQ(::kill(tovani->pid(), SIGCONT), 0);
      ASSERT_TRUE(plugin.WaitForConnected(kWait)) << "SIGCONT did not let the start go on";
      EXPECT_EQ(plugin.peer_pid(), tovani->pid());
      EXPECT_TRUE(WaitForLog("Start Command Line:", starts_before + 1));
      plugin.Close();
      EXPECT_EQ(tovani->WaitForExit(kWait), 0);
    }
  }
}

TEST_F(TovaniProcessTest, ALogOfOneMebibyteIsCutToItsLastHalfBeforeLoggingStarts) {
  const std::string folder = folders_.app_data() + "/Dravu/Sorvetil";
  ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
  std::string big(0x100000, 'a');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = 'x';
  big.replace(big.size() - 0x80000, 6, "KEPT:\n");
  {
    FILE* f = std::fopen(folders_.log_path().c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  auto tovani = Start({"--process_type=none"});
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  const std::string log = Log();
  ASSERT_EQ(log.size(), 0x80000u);
  EXPECT_EQ(log, big.substr(big.size() - 0x80000));
}

// A whole session: hello with the secret checked, every command read and answered, an
// unreadable one reported and dropped while the channel stays, the scripted devices listed,
// and the end of the service when the plug-in closes its end, in teardown order.
TEST_F(TovaniProcessTest, ASessionFromHelloToTeardown) {
  const std::string script = folders_.app_data() + "/devices.json";
  {
    std::ofstream out(script);
    out << R"({"cameras": [
      {"name": "Script USB", "device_path": "\\\\?\\usb#vid_1234&pid_0001#x",
       "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480, "max_fps": 30}]},
      {"name": "Old (VFW) Camera",
       "capabilities": [{"subtype": "YUY2", "width": 640, "height": 480, "max_fps": 30}]},
      {"name": "Sorvetil Virtual Camera",
       "capabilities": [{"subtype": "I420", "width": 640, "height": 480, "max_fps": 30}]}],
     "microphones": [{"name": "Script Mic",
                      "capabilities": [{"channels": 2, "sample_rate": 48000, "bits": 16}]}],
     "speakers": [{"id": "spk-a", "name": "扬声器 A"}, {"id": "spk-b"}]})";
  }
  PluginChannelPeer plugin;
  ASSERT_TRUE(plugin.listening());
  auto tovani = Start(ChannelArgs(plugin.channel_id()), {{"SORVETIL_DEVICE_SCRIPT", script}});
  ASSERT_TRUE(plugin.WaitForConnected(kWait));
  EXPECT_EQ(plugin.peer_pid(), tovani->pid());

  const int section = ::memfd_create("render", MFD_CLOEXEC);
  int commands = 0;
  for (auto& sample : MakeCatalogSamples(section)) {
    if (!sample.from_plugin) continue;
    plugin.Send(sample.message.release());
    ++commands;
  }
  ::close(section);
  EXPECT_EQ(commands, 18);
  // A MSG_Set_Device that lacks its third string, then a good command behind it.
  auto* broken = new IPC::Message(IPC::MSG_ROUTING_NONE, MSG_Set_Device::ID,
                                  IPC::Message::PRIORITY_NORMAL);
  broken->WriteString("video");
  broken->WriteString("audio");
  plugin.Send(broken);
  plugin.Send(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 5, 9, "{}", 640, 480));

  // The answers, in order: the device lists, the two device settings (no capture can start
  // with these devices), the start's stream and its refusal (the start tries the capture of
  // the devices set last once more, and it cannot run), and the lists of the second session.
  // The refused start is no live, so the stop has nothing to end and no StopDone to send.
  const uint32_t answers[] = {MSG_DevicesV2::ID, MSG_Set_Device_Result::ID,
                              MSG_Set_Device_Result::ID, MSG_GetStream::ID, MSG_LiveStatus::ID,
                              MSG_DevicesV2::ID};
  std::unique_ptr<IPC::Message> last;
  for (uint32_t type : answers) {
    last = plugin.WaitForMessage(kWait);
    ASSERT_TRUE(last) << "no answer of type " << type;
    EXPECT_EQ(last->type(), type);
    if (type == MSG_LiveStatus::ID) {
      MSG_LiveStatus::Param status;
      ASSERT_TRUE(MSG_LiveStatus::Read(last.get(), &status));
      EXPECT_FALSE(std::get<0>(status));
    }
    if (type == MSG_Set_Device_Result::ID) {
      MSG_Set_Device_Result::Param result;
      ASSERT_TRUE(MSG_Set_Device_Result::Read(last.get(), &result));
      EXPECT_EQ(result, std::make_tuple(false, std::u16string(u"音视频设备启动失败，请查看是否有其他程序占用！"),
                                        std::u16string(u"0x0")));
    }
  }
  MSG_DevicesV2::Param devices;
  ASSERT_TRUE(MSG_DevicesV2::Read(last.get(), &devices));
  // The virtual camera first, the VFW camera left out; the scripted microphone and speakers.
  EXPECT_EQ(std::get<0>(devices),
            (std::vector<DeviceInfo>{{"Sorvetil Virtual Camera", "Sorvetil Virtual Camera", true},
                                     {"\\\\?\\usb#vid_1234&pid_0001#x", "Script USB", false}}));
  EXPECT_EQ(std::get<1>(devices), (std::vector<DeviceInfo>{{"Script Mic", "Script Mic", true}}));
  EXPECT_EQ(std::get<2>(devices), (std::vector<DeviceInfo>{{"spk-a", "扬声器 A", true},
                                                           {"spk-b", "", true}}));
  ASSERT_TRUE(WaitForLog("Render Size:640*480", 2));

  const std::string log = Log();
  EXPECT_EQ(CountOccurrences(log, "Check failed: false. Error deserializing message " +
                                      std::to_string(MSG_Set_Device::ID)),
            1);
  EXPECT_EQ(CountOccurrences(log, "SetDevice video:"), 2);
  EXPECT_EQ(CountOccurrences(log, "MediaProvider Initialize Failed!"), 0);
  EXPECT_EQ(CountOccurrences(log, "StartLive Error! JSON:{\"alias\":\"x\"}"), 1);

  // The command line is logged without the secret.
  const std::string id = plugin.channel_id();
  const std::string secret = id.substr(id.find('\\') + 1);
  EXPECT_EQ(CountOccurrences(log, "Start Command Line:"), 1);
  EXPECT_EQ(CountOccurrences(log, id.substr(0, id.find('\\') + 1)), 1);
  EXPECT_EQ(CountOccurrences(log, secret), 0);

  plugin.Close();
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  const std::string ended = Log();
  const char* const order[] = {
      "Channel error",
      "Plug-in channel gone: the service ends",
      "MediaControllor Shutdown",
      "Teardown: exit watchdog deleted",
      "Teardown: status reporter deleted",
      "Teardown: channel context deleted",
      "Teardown: media controller deleted",
      "Teardown: root deleted",
      "Teardown: IO thread stopped",
      "Teardown: UI thread object deleted",
      "Teardown: main message loop deleted",
      "Teardown: signature window destroyed",
      "Teardown: process singleton deleted",
  };
  size_t at = 0;
  for (const char* step : order) {
    const size_t found = ended.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " missing or out of order";
    at = found;
  }
  EXPECT_EQ(CountOccurrences(ended, "There is deadlock occurred"), 0);
  EXPECT_EQ(folders_.CountWindowSockets(), 0);
}

// FIFOs that nobody writes in place of settings.ini and device.ini, as a hostile local program
// could leave them: the service reads neither (each named in its log), lists its devices to
// the page as without the files, and still ends with its channel.
TEST_F(TovaniProcessTest, FifosInPlaceOfItsFilesHoldNothingUp) {
  const std::string folder = folders_.app_data() + "/Dravu/Sorvetil";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  for (const char* name : {"settings.ini", "device.ini"})
    ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
  PluginChannelPeer plugin;
  auto tovani = Start(ChannelArgs(plugin.channel_id()));
  ASSERT_TRUE(plugin.WaitForConnected(kWait));
  plugin.Send(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 5, 9, "{}", 640, 480));
  std::unique_ptr<IPC::Message> devices = plugin.WaitForMessage(kWait);
  ASSERT_TRUE(devices) << "no device lists";
  EXPECT_EQ(devices->type(), MSG_DevicesV2::ID);
  plugin.Close();
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  const std::string log = Log();
  EXPECT_GE(CountOccurrences(log, "settings.ini " + folder + "/settings.ini is not a regular file"), 1);
  EXPECT_EQ(CountOccurrences(log, "device.ini " + folder + "/device.ini is not a regular file"), 1);
}

TEST_F(TovaniProcessTest, AHelloWithTheWrongSecretIsRefused) {
  PluginChannelPeer plugin("4321.7.5550123\\1111");
  auto tovani = Start(ChannelArgs("4321.7.5550123\\2222"));
  // The service gives up on the channel and ends; the plug-in's end saw it go without a
  // hello it took.
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  EXPECT_TRUE(plugin.WaitForError(kWait));
  EXPECT_FALSE(plugin.WaitForConnected(milliseconds(0)));
}

TEST_F(TovaniProcessTest, AHangingTeardownIsEndedByTheWatchdog) {
  PluginChannelPeer plugin;
  auto tovani = std::make_unique<ServiceProcess>(TOVANI_SLOW_TEARDOWN_PROGRAM,
                                                 ChannelArgs(plugin.channel_id()));
  ASSERT_TRUE(tovani->started());
  ASSERT_TRUE(plugin.WaitForConnected(kWait));
  plugin.Close();
  // The teardown would take 20 s, longer than this wait: only the watchdog can end it in time.
  EXPECT_EQ(tovani->WaitForExit(kWait), 0);
  const std::string log = Log();
  EXPECT_EQ(CountOccurrences(log, "Teardown hangs for 20 s"), 1);
  EXPECT_EQ(CountOccurrences(log, "TerminateProcess Current Process! There is deadlock occurred!"),
            1);
  EXPECT_EQ(CountOccurrences(log, "Teardown: exit watchdog deleted"), 0);
}

TEST_F(TovaniProcessTest, ASecondServiceHandsItsChannelToTheRunningOne) {
  PluginChannelPeer old_page;
  auto running = Start(ChannelArgs(old_page.channel_id()));
  ASSERT_TRUE(old_page.WaitForConnected(kWait));

  PluginChannelPeer new_page;
  auto second = Start(ChannelArgs(new_page.channel_id()));
  EXPECT_EQ(second->WaitForExit(kWait), 0);
  ASSERT_TRUE(new_page.WaitForConnected(kWait));
  EXPECT_EQ(new_page.peer_pid(), running->pid());

  auto conflict = old_page.WaitForMessage(kWait);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->type(), MSG_Connect_Conflict::ID);
  EXPECT_EQ(conflict->payload_size(), 0u);
  EXPECT_TRUE(old_page.WaitForError(kWait));

  // The old page going does not end the service; the new channel carries on.
  old_page.Close();
  new_page.Send(new MSG_Gain(IPC::MSG_ROUTING_NONE, 1.5));
  EXPECT_TRUE(WaitForLog("OnMessageSetGain: 1.5"));
  EXPECT_TRUE(running->running());
  // The second process made no signature window and sent no start-up report.
  EXPECT_EQ(CountOccurrences(Log(), "Another service runs: channel handed over"), 1);
  EXPECT_EQ(folders_.CountWindowSockets(), 2);
  EXPECT_EQ(StartupReportPids(), std::vector<pid_t>{running->pid()});

  new_page.Close();
  EXPECT_EQ(running->WaitForExit(kWait), 0);
}

// A hand-over that leads nowhere, or holds no channel id at all, leaves the running service
// with its page: the page is not told of a conflict, its commands are still carried out, and
// the service ends only when that page goes.
TEST_F(TovaniProcessTest, AHandOverThatLeadsNowhereLeavesTheRunningService) {
  PluginChannelPeer page;
  auto running = Start(ChannelArgs(page.channel_id()));
  ASSERT_TRUE(page.WaitForConnected(kWait));
  for (const char* id : {"99.9.999\\5", "1.2.3\\4x"}) {  // No such pipe; no channel id.
    auto second = Start(ChannelArgs(id));
    EXPECT_EQ(second->WaitForExit(kWait), 0);
  }
  EXPECT_TRUE(WaitForLog("dropped: its channel failed before it connected"));
  EXPECT_TRUE(WaitForLog("Hand-over refused"));
  page.Send(new MSG_Gain(IPC::MSG_ROUTING_NONE, 1.5));
  EXPECT_TRUE(WaitForLog("OnMessageSetGain: 1.5"));
  EXPECT_TRUE(running->running());
  EXPECT_FALSE(page.has_error());
  EXPECT_EQ(CountOccurrences(Log(), "told of the conflict"), 0);

  page.Close();
  EXPECT_EQ(running->WaitForExit(kWait), 0);
}

TEST_F(TovaniProcessTest, TwentySimultaneousStartsLeaveExactlyOneService) {
  constexpr int kStarts = 20;
  std::vector<std::unique_ptr<PluginChannelPeer>> pages;
  for (int i = 0; i < kStarts; ++i) pages.push_back(std::make_unique<PluginChannelPeer>());
  std::vector<std::unique_ptr<ServiceProcess>> services;
  for (int i = 0; i < kStarts; ++i) services.push_back(Start(ChannelArgs(pages[i]->channel_id())));

  // One service connects its own id, then each id handed over to it; the newest hand-over
  // wins, and every channel it replaces or supersedes is told of the conflict.
  ASSERT_TRUE(WaitForLog("Connect to channel ", kStarts)) << Log();
  const std::string log = Log();
  const size_t last = log.rfind("Connect to channel ");
  const std::string last_pipe = log.substr(last + 19, log.find('\n', last) - last - 19);
  PluginChannelPeer* current = nullptr;
  for (auto& page : pages) {
    if (IPC::PipeNameForChannelId(page->channel_id()) == last_pipe) {
      EXPECT_EQ(current, nullptr) << "two pages with one pipe";
      current = page.get();
    }
  }
  ASSERT_NE(current, nullptr) << last_pipe;
  ASSERT_TRUE(current->WaitForConnected(kWait));
  const pid_t survivor = current->peer_pid();
  int exited = 0;
  for (auto& service : services) {
    if (service->pid() == survivor) continue;
    EXPECT_EQ(service->WaitForExit(kWait), 0) << "a service that handed its id over ends";
    ++exited;
  }
  EXPECT_EQ(exited, kStarts - 1);

  // The last channel is the one the service listens to...
  current->Send(new MSG_Gain(IPC::MSG_ROUTING_NONE, 2.5));
  ASSERT_TRUE(WaitForLog("OnMessageSetGain: 2.5"));
  EXPECT_FALSE(current->has_error());
  // ...and every earlier one that was opened was told of the conflict and closed.
  for (auto& page : pages) {
    if (page.get() == current || !page->WaitForConnected(milliseconds(0))) continue;
    EXPECT_EQ(page->peer_pid(), survivor);
    auto conflict = page->WaitForMessage(kWait);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->type(), MSG_Connect_Conflict::ID);
    EXPECT_TRUE(page->WaitForError(kWait)) << "a replaced channel stays open";
  }
  EXPECT_EQ(folders_.CountWindowSockets(), 2);
  EXPECT_EQ(StartupReportPids(), std::vector<pid_t>{survivor});
}

// 200 local programs connect to the single-instance window and never write: a second
// service still hands its channel over.
TEST_F(TovaniProcessTest, AHandOverGetsThroughWhileIdlePeersHangOnTheWindow) {
  PluginChannelPeer old_page;
  auto running = Start(ChannelArgs(old_page.channel_id()));
  ASSERT_TRUE(old_page.WaitForConnected(kWait));
  auto idle = ConnectToTheInstanceWindow(200, {});

  PluginChannelPeer new_page;
  auto second = Start(ChannelArgs(new_page.channel_id()));
  EXPECT_EQ(second->WaitForExit(kWait), 0);
  ASSERT_TRUE(new_page.WaitForConnected(kWait));
  EXPECT_EQ(new_page.peer_pid(), running->pid());
  EXPECT_TRUE(running->running());
  EXPECT_GE(CountOccurrences(Log(), "dropped: too many senders waiting"), 200 - 64);
}

// A same-user program sends the window a create message, with a pointer-like value and with
// 0 where the window's object would be taken from: both are dropped, the service lives on and
// the next hand-over works.
TEST_F(TovaniProcessTest, WindowMessagesOtherThanCopyDataCannotHurtTheService) {
  PluginChannelPeer old_page;
  auto running = Start(ChannelArgs(old_page.channel_id()));
  ASSERT_TRUE(old_page.WaitForConnected(kWait));
  for (uint64_t dw_data : {uint64_t{0x4141414141414141}, uint64_t{0}}) {
    winstub::CopyDataRequest create;
    create.message = WM_NCCREATE;
    create.dw_data = dw_data;
    create.data.assign(64, 'A');
    auto sockets = ConnectToTheInstanceWindow(1, winstub::EncodeCopyDataRequest(create));
    ASSERT_EQ(sockets.size(), 1u);
    char reply[8];
    pollfd p{sockets[0].get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(kWait.count())), 1);
    EXPECT_EQ(::recv(sockets[0].get(), reply, sizeof(reply), 0), 0) << "closed unanswered";
  }
  EXPECT_TRUE(WaitForLog("window message 129 from process", 2));

  PluginChannelPeer new_page;
  auto second = Start(ChannelArgs(new_page.channel_id()));
  EXPECT_EQ(second->WaitForExit(kWait), 0);
  ASSERT_TRUE(new_page.WaitForConnected(kWait));
  EXPECT_EQ(new_page.peer_pid(), running->pid());
  EXPECT_TRUE(running->running());
  EXPECT_FALSE(running->exited_by_signal());
}

TEST_F(TovaniProcessTest, AServiceKilledHardDoesNotBlockTheNextStart) {
  PluginChannelPeer first_page;
  auto first = Start(ChannelArgs(first_page.channel_id()));
  ASSERT_TRUE(first_page.WaitForConnected(kWait));
  first->Kill();  // SIGKILL: its window sockets stay behind.
  EXPECT_EQ(folders_.CountWindowSockets(), 2);

  PluginChannelPeer second_page;
  auto second = Start(ChannelArgs(second_page.channel_id()));
  ASSERT_TRUE(second_page.WaitForConnected(kWait));
  EXPECT_EQ(second_page.peer_pid(), second->pid());
  EXPECT_TRUE(second->running());
}

}  // namespace
}  // namespace service_harness
