// The service channel on an IPC thread of its own, with the started service a real process:
// the fake service, or a program that is no service at all. Its delegate's calls arrive on a
// thread that plays the browser's UI thread, which a test can hold busy.
#include "plugins/launcher/service_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/pidfd.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "plugins/launcher/test/app_paths_for_testing.h"
#include "testing/peer_process/json_text.h"
#include "testing/peer_process/peer_process.h"

namespace launcher {
namespace {

using std::chrono::milliseconds;
constexpr auto kWait = std::chrono::seconds(20);

// What reached the delegate on the UI thread, in order: "launch failed", "connected", "error",
// or the type of a message received.
class RecordingChannelDelegate : public ServiceChannel::Delegate {
 public:
  void OnMessageReceived(const IPC::Message& message) override {
    RenderParam size{0, 0};
    if (message.type() == MSG_Render::ID) {
      MSG_Render::Param p;
      if (MSG_Render::Read(&message, &p)) {
        ::close(std::get<0>(p).fd);
        size = std::get<2>(p);
      }
      Add("render " + std::to_string(size.width) + "x" + std::to_string(size.height));
      return;
    }
    Add("message " + std::to_string(message.type()));
  }
  void OnChannelConnected(int32_t) override { Add("connected"); }
  void OnChannelError() override { Add("error"); }
  void OnLaunchFailed() override { Add("launch failed"); }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  // Until `done` holds for the events; false after `wait`.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::seconds wait = kWait) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, wait, [&] { return done(events_); });
  }
  bool WaitForEvent(const std::string& event, std::chrono::seconds wait = kWait) const {
    return WaitFor(
        [&](const std::vector<std::string>& events) {
          return std::find(events.begin(), events.end(), event) != events.end();
        },
        wait);
  }

 private:
  ~RecordingChannelDelegate() override = default;
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;  // Guarded by lock_.
};

class ServiceChannelTest : public ::testing::Test {
 protected:
  ServiceChannelTest()
      : record_(folders_.runtime() + "-record.jsonl"),
        script_(folders_.runtime() + "-script.json"),
        ui_("UIThread"),
        ipc_("IPCThread"),
        delegate_(new RecordingChannelDelegate) {
    ::setenv("FAKE_SERVICE_RECORD", record_.c_str(), 1);
    ::setenv("FAKE_SERVICE_SCRIPT", script_.c_str(), 1);
    SetScript("{\"steps\": []}");
    ui_.Start();
    ipc_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
  }
  ~ServiceChannelTest() override {
    OnIPC([this] { channel_.reset(); });
    ipc_.Stop();
    ui_.Stop();
    // What a failing test left running (a held service sleeps for minutes).
    for (const std::string& id : channel_ids_) {
      for (pid_t pid : ProcessesWith("--channel_id=" + id)) ::kill(pid, SIGKILL);
    }
    if (!holding_service_.empty()) ::unlink(holding_service_.c_str());
    ServiceChannel::SetConnectDeadlineForTesting(base::TimeDelta());
    ::unsetenv("FAKE_SERVICE_RECORD");
    ::unsetenv("FAKE_SERVICE_SCRIPT");
    ::unlink(record_.c_str());
    ::unlink(script_.c_str());
  }

  void SetScript(const std::string& json) { std::ofstream(script_) << json; }

  // Runs `work` on the IPC thread and returns when it has.
  void OnIPC(std::function<void()> work) {
    std::promise<void> done;
    ipc_.PostTask(FROM_HERE, base::Bind(
                                 [](std::function<void()>* w, std::promise<void>* d) {
                                   (*w)();
                                   d->set_value();
                                 },
                                 &work, &done));
    done.get_future().wait();
  }
  void StartChannel() {
    OnIPC([this] {
      channel_ = std::make_unique<ServiceChannel>(delegate_, ui_.message_loop_proxy());
      channel_ids_.push_back(channel_->channel_id());
      channel_->Start();
    });
  }

  // The lines of the record with this event (of any fake service, or of the one with `pid`).
  std::vector<Json::Value> Recorded(const std::string& event, int pid = 0) const {
    std::vector<Json::Value> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      auto json = sorvetil::peer_process::ParseJson(line);
      if (json && (*json)["event"].asString() == event && (!pid || (*json)["pid"].asInt() == pid))
        lines.push_back(*json);
    }
    return lines;
  }
  // The pid the fake service recorded at its start.
  int FakeServicePid() const {
    const std::vector<Json::Value> starts = Recorded("start");
    return starts.empty() ? -1 : starts[0]["pid"].asInt();
  }

  // A program for App Paths that holds the start back for `hold` (a start slow on a busy
  // machine), then becomes the fake service, in the same process.
  std::string HoldingService(std::chrono::seconds hold) {
    const std::string path = folders_.runtime() + "-holding-service";
    std::ofstream(path) << "#!/usr/bin/env python3\n"
                        << "import os, sys, time\n"
                        << "time.sleep(" << hold.count() << ")\n"
                        << "os.execv('" << FAKE_SERVICE_PROGRAM << "', ['"
                        << FAKE_SERVICE_PROGRAM << "'] + sys.argv[1:])\n";
    ::chmod(path.c_str(), 0755);
    holding_service_ = path;
    return path;
  }

  // The fake service connects, then is killed: the channel has its error.
  void ConnectAndEndTheService() {
    SetServicePathForTesting(FAKE_SERVICE_PROGRAM);
    StartChannel();
    ASSERT_TRUE(delegate_->WaitForEvent("connected"));
    const int pid = FakeServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(delegate_->WaitForEvent("error"));
  }

  // The id of the channel made last.
  std::string ChannelId() const { return channel_ids_.empty() ? "" : channel_ids_.back(); }
  // The processes with `word` on their command line. Plain reads: a process that ends while
  // its command line is read fails the read (ESRCH), which a stream would throw for.
  static std::vector<pid_t> ProcessesWith(const std::string& word) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
      const int fd = ::open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(),
                            O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      std::string command_line;
      char chunk[4096];
      for (ssize_t got; (got = ::read(fd, chunk, sizeof(chunk))) > 0;)
        command_line.append(chunk, static_cast<size_t>(got));
      ::close(fd);
      if (command_line.find(word) != std::string::npos) found.push_back(::atoi(entry->d_name));
    }
    ::closedir(proc);
    return found;
  }
  // The processes with this channel's id on their command line, once there is one (a started
  // program shows its own command line only when its exec is done); none after kWait.
  std::vector<pid_t> ServicesOfTheChannel() const {
    const std::string word = "--channel_id=" + ChannelId();
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      std::vector<pid_t> found = ProcessesWith(word);
      if (!found.empty() || std::chrono::steady_clock::now() >= give_up) return found;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  // Until no process runs with this channel's id on its command line; false after kWait.
  bool NoServiceOfTheChannelIsLeft() const {
    const std::string word = "--channel_id=" + ChannelId();
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      if (ProcessesWith(word).empty()) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  // A service for this channel started by someone else, later (as one that was handed the id
  // or was never ended would come): whether its connect was taken.
  bool ALateServiceConnects() {
    const std::string id = ChannelId();
    pid_t pid = -1;
    int out = -1;
    std::string error;
    if (!sorvetil::peer_process::StartChildProgram({FAKE_SERVICE_PROGRAM, "--channel_id=" + id},
                                                   &pid, &out, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    ::close(out);
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    while (Recorded("connect", pid).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(milliseconds(10));
    const int late = pid;
    sorvetil::peer_process::StopPeerProcess(&pid);
    const std::vector<Json::Value> connects = Recorded("connect", late);
    EXPECT_EQ(connects.size(), 1u) << "the late service never tried";
    return !connects.empty() && connects[0]["ok"].asBool();
  }
  size_t Count(const std::string& event) const {
    const auto events = delegate_->events();
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }

  winstub::ScopedTestFolders folders_;
  const std::string record_;
  const std::string script_;
  base::Thread ui_;
  base::Thread ipc_;
  scoped_refptr<RecordingChannelDelegate> delegate_;
  std::unique_ptr<ServiceChannel> channel_;  // The IPC thread only.
  std::vector<std::string> channel_ids_;      // Of every channel made.
  std::string holding_service_;
};

// A start that fails before anything connects is final at once: the page hears of it once,
// and a service that comes for the channel afterwards finds no pipe.
TEST_F(ServiceChannelTest, AStartThatFailsAtOnceIsOneFailureAndTakesNoLateService) {
  const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      // In place of the service, as a broken install could have it.
      {"a program that ends at once", "/bin/true"},
      {"a program that does not start", "/nonexistent/tovani"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    delegate_ = new RecordingChannelDelegate;
    SetServicePathForTesting(c.path);
    StartChannel();
    ASSERT_TRUE(delegate_->WaitForEvent("launch failed"));
    EXPECT_FALSE(ALateServiceConnects());
    OnIPC([this] { EXPECT_TRUE(channel_->started()) << "a later command would start again"; });
    EXPECT_EQ(delegate_->events(), std::vector<std::string>{"launch failed"});
  }
}

// A started service that has not said its hello by the deadline is given up: it is ended, the
// pipe is closed, so it cannot come later with devices and a live after the page was told that
// the start failed, and the page hears of the failure once.
TEST_F(ServiceChannelTest, AServiceGivenUpAtTheDeadlineIsEndedAndCannotConnectLater) {
  const struct {
    const char* what;
    std::chrono::seconds hold;
    const char* script;
  } kCases[] = {
      // Held far past the wait below: only the kill ends it in time.
      {"still starting", std::chrono::seconds(120), "{\"steps\": []}"},
      {"connected but silent", std::chrono::seconds(0), "{\"hello\": \"none\", \"steps\": []}"},
  };
  ServiceChannel::SetConnectDeadlineForTesting(base::TimeDelta::FromSeconds(1));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    delegate_ = new RecordingChannelDelegate;
    SetScript(c.script);
    SetServicePathForTesting(c.hold.count() ? HoldingService(c.hold) : FAKE_SERVICE_PROGRAM);
    StartChannel();
    ASSERT_TRUE(delegate_->WaitForEvent("launch failed"));
    // Left alone, the service would run on for minutes.
    EXPECT_TRUE(NoServiceOfTheChannelIsLeft()) << "the given-up service still runs";
    EXPECT_FALSE(ALateServiceConnects());
    EXPECT_EQ(delegate_->events(), std::vector<std::string>{"launch failed"});
  }
}

// The page is closed while its service is still starting (held before it runs, as on a busy
// machine): the channel goes, and with it the service on its way, which would otherwise wait
// on and then start with no pipe to find. The gone page hears nothing.
TEST_F(ServiceChannelTest, AServiceStillStartingWhenItsChannelGoesIsEnded) {
  SetServicePathForTesting(HoldingService(std::chrono::seconds(120)));
  StartChannel();
  const std::vector<pid_t> held = ServicesOfTheChannel();
  ASSERT_EQ(held.size(), 1u) << "the held service runs";
  const int pidfd = winstub::OpenPidfd(held[0]);
  ASSERT_GE(pidfd, 0);
  OnIPC([this] { channel_.reset(); });  // as the launcher's IPC thread does at its end
  pollfd ended = {pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, static_cast<int>(milliseconds(kWait).count())), 1)
      << "the held service still runs";
  ::close(pidfd);
  EXPECT_TRUE(NoServiceOfTheChannelIsLeft());
  EXPECT_TRUE(delegate_->events().empty());
}

// A start that takes longer than a quiet machine needs, as it does beside CPU hogs on every
// core, is no failure: the service connects and the page never hears of a failed start.
TEST_F(ServiceChannelTest, ASlowStartThatConnectsInTimeIsNoFailure) {
  SetServicePathForTesting(HoldingService(std::chrono::seconds(25)));
  StartChannel();
  ASSERT_TRUE(delegate_->WaitFor(
      [](const std::vector<std::string>& events) { return !events.empty(); },
      std::chrono::seconds(25) + kWait));
  EXPECT_EQ(delegate_->events(), std::vector<std::string>{"connected"});
}

// Once connected the watch is over: the service's end afterwards is a channel error, never a
// failed start.
TEST_F(ServiceChannelTest, AServiceThatEndsAfterConnectingIsAChannelError) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEndTheService());
  EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"connected", "error"}));
}

// The plug-in's hello and the kept commands follow the connection from the page's thread; when
// the channel has ended meanwhile (its service went, or moved to another page's channel),
// they start no service: that would end the one another page has now. The page's next
// command does start one, and the kept commands go to it.
TEST_F(ServiceChannelTest, TheHelloForAChannelThatEndedMeanwhileStartsNoService) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEndTheService());
  OnIPC([this] {
    channel_->Send(std::make_unique<MSG_InitPlugin>(IPC::MSG_ROUTING_NONE, 111, 7, "", 520, 390));
    channel_->FlushPending();
    EXPECT_FALSE(channel_->started()) << "a service was started for the late hello";
  });

  OnIPC([this] { channel_->Send(std::make_unique<MSG_Volume>(IPC::MSG_ROUTING_NONE, 0.5)); });
  ASSERT_TRUE(delegate_->WaitFor([](const std::vector<std::string>& events) {
    return std::count(events.begin(), events.end(), "connected") == 2;
  }));
  EXPECT_EQ(Recorded("start").size(), 2u);
}

// The descriptors of this process that name the fake service's sections.
int OpenSections() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) {
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
        std::string(target).find("memfd:fake_section") != std::string::npos)
      ++count;
  }
  ::closedir(dir);
  return count;
}

// A service floods the preview while the UI thread is busy: of its pictures, each with a
// section of its own, only the newest waits for the UI thread (one section held, the older
// ones closed as they were replaced), and the UI thread, once free, gets that one. The
// service ends its channel after the flood, so the channel's error shows that the IPC thread
// has read every picture.
TEST_F(ServiceChannelTest, OfAFloodOfPicturesOnlyTheNewestWaitsForTheUIThread) {
  constexpr int kPictures = 60;
  // After the plug-in's hello, so that closing leaves nothing of ours unread (which would
  // reset the connection).
  std::string steps = "{\"wait_for\": \"hello\"},";
  for (int i = 0; i < kPictures; ++i)
    steps += "{\"send\": \"MSG_Render\", \"fields\": [9216, 9216, [64, 48]]},";
  steps += "{\"send\": \"MSG_Render\", \"fields\": [2304, 2304, [32, 24]]}, {\"close\": true}";
  SetScript("{\"steps\": [" + steps + "]}");
  SetServicePathForTesting(FAKE_SERVICE_PROGRAM);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ui_.PostTask(FROM_HERE, base::Bind([](std::shared_future<void>* r) { r->wait(); }, &released));
  StartChannel();
  bool read_all = false;
  const auto give_up = std::chrono::steady_clock::now() + kWait;
  while (!read_all && std::chrono::steady_clock::now() < give_up) {
    OnIPC([&] { read_all = !channel_->started(); });
    std::this_thread::sleep_for(milliseconds(5));
  }
  const int held = OpenSections();
  release.set_value();
  ASSERT_TRUE(read_all) << "the channel never ended";
  EXPECT_LE(held, 1) << "sections waiting for the UI thread";

  ASSERT_TRUE(delegate_->WaitForEvent("error"));
  EXPECT_EQ(delegate_->events(),
            (std::vector<std::string>{"connected", "render 32x24", "error"}));
  EXPECT_EQ(OpenSections(), 0);
}

}  // namespace
}  // namespace launcher
