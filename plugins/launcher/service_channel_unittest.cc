// The service channel on an IPC thread of its own, with the started service a real process:
// the fake service, or a program that is no service at all. Its delegate's calls arrive on a
// thread that plays the browser's UI thread, which a test can hold busy.
#include "plugins/launcher/service_channel.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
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
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "plugins/launcher/test/app_paths_for_testing.h"
#include "testing/peer_process/json_text.h"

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
  // Until `done` holds for the events; false after kWait.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kWait, [&] { return done(events_); });
  }
  bool WaitForEvent(const std::string& event) const {
    return WaitFor([&](const std::vector<std::string>& events) {
      return std::find(events.begin(), events.end(), event) != events.end();
    });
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
      channel_->Start();
    });
  }

  // The pid the fake service recorded at its start.
  int FakeServicePid() const {
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      auto json = sorvetil::peer_process::ParseJson(line);
      if (json && (*json)["event"].asString() == "start") return (*json)["pid"].asInt();
    }
    return -1;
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
};

// A program that ends at once (in place of the service, as a broken install could have it)
// never connects: the page hears of a failed start, once.
TEST_F(ServiceChannelTest, AServiceThatEndsBeforeItConnectsIsAFailedStart) {
  SetServicePathForTesting("/bin/true");
  StartChannel();
  ASSERT_TRUE(delegate_->WaitForEvent("launch failed"));
  EXPECT_EQ(delegate_->events(), std::vector<std::string>{"launch failed"});
}

// A service that connects its socket but never says hello (it hangs at start) is a failed
// start once the connect deadline has passed.
TEST_F(ServiceChannelTest, AServiceThatDoesNotConnectInTimeIsAFailedStart) {
  ServiceChannel::SetConnectDeadlineForTesting(base::TimeDelta::FromMilliseconds(300));
  SetServicePathForTesting(FAKE_SERVICE_PROGRAM);
  SetScript("{\"hello\": \"none\", \"steps\": []}");
  StartChannel();
  ASSERT_TRUE(delegate_->WaitForEvent("launch failed"));
  EXPECT_EQ(Count("launch failed"), 1u);
  EXPECT_EQ(Count("connected"), 0u);
}

// Once connected the watch is over: the service's end afterwards is a channel error, never a
// failed start.
TEST_F(ServiceChannelTest, AServiceThatEndsAfterConnectingIsAChannelError) {
  SetServicePathForTesting(FAKE_SERVICE_PROGRAM);
  StartChannel();
  ASSERT_TRUE(delegate_->WaitForEvent("connected"));
  const int pid = FakeServicePid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(delegate_->WaitForEvent("error"));
  EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"connected", "error"}));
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
