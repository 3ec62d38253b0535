#include "service/content/ipc/channel_context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "ipc/ipc_message.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "testing/service_harness/catalog_samples.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace content {
namespace {

std::string Bytes(const IPC::Message& m) { return std::string(m.data(), m.size()); }

// Records what the channel context tells its observers; quits the run loop on each event.
class RecordingObserver : public ChannelObserver {
 public:
  void OnChannelConnected() override {
    ++connected;
    Wake();
  }
  void OnChannelError() override {
    ++errors;
    Wake();
  }
  void OnMessageReceived(const IPC::Message& message) override {
    received.push_back(Bytes(message));
    Wake();
  }

  // Runs the main loop until `done` holds, for 20 s at most. Only the observer's calls and the
  // deadline wake the loop, so a loop that misses an event fails the wait rather than being
  // rescued by a periodic wake-up. The calls come as tasks of this loop, so none can slip in
  // between the check and the run.
  template <class Done>
  void RunUntil(Done done) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + base::TimeDelta::FromSeconds(20);
    while (!done()) {
      const base::TimeDelta left = deadline - base::TimeTicks::Now();
      if (left <= base::TimeDelta()) return;
      base::RunLoop run_loop;
      quit_ = run_loop.QuitClosure();
      base::MessageLoop::current()->PostDelayedTask(FROM_HERE, quit_, left);
      run_loop.Run();
    }
  }

  int connected = 0;
  int errors = 0;
  std::vector<std::string> received;

 private:
  void Wake() {
    if (!quit_.is_null()) quit_.Run();
  }
  base::Closure quit_;
};

class ChannelContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_unique<BroadcastThreadImpl>(BroadcastThread::UI, &loop_);
    io_ = std::make_unique<BroadcastSubThread>(BroadcastThread::IO);
    ASSERT_TRUE(io_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
    context_ = std::make_unique<ChannelContext>();
    context_->AddObserver(&observer_);
  }
  void TearDown() override {
    context_.reset();
    io_.reset();
    ui_.reset();
  }

  service_harness::ScopedServiceFolders folders_;
  base::MessageLoopForUI loop_;
  std::unique_ptr<BroadcastThreadImpl> ui_;
  std::unique_ptr<BroadcastSubThread> io_;
  std::unique_ptr<ChannelContext> context_;
  RecordingObserver observer_;
};

// Every message of the catalog crosses a real channel in both directions with its bytes
// unchanged.
TEST_F(ChannelContextTest, EveryCatalogMessageCrossesTheChannelByteForByte) {
  service_harness::PluginChannelPeer plugin;
  EXPECT_FALSE(context_->IsConnectedOrPending());
  context_->Connect(plugin.channel_id());
  EXPECT_TRUE(context_->IsConnectedOrPending());
  ASSERT_TRUE(plugin.WaitForConnected());
  observer_.RunUntil([&] { return observer_.connected == 1; });
  ASSERT_EQ(observer_.connected, 1);
  EXPECT_EQ(plugin.peer_pid(), ::getpid());
  EXPECT_NE(context_->peer_process(), nullptr);

  const int section = ::memfd_create("render", MFD_CLOEXEC);
  std::vector<std::string> sent;
  for (auto& sample : service_harness::MakeCatalogSamples(section)) {
    sent.push_back(Bytes(*sample.message));
    plugin.Send(new IPC::Message(*sample.message));
    EXPECT_TRUE(context_->Send(sample.message.release()));
  }
  ASSERT_EQ(sent.size(), 29u);
  observer_.RunUntil([&] { return observer_.received.size() == sent.size(); });
  EXPECT_EQ(observer_.received, sent);

  for (size_t i = 0; i < sent.size(); ++i) {
    auto arrived = plugin.WaitForMessage();
    ASSERT_TRUE(arrived) << i;
    EXPECT_EQ(Bytes(*arrived), sent[i]) << ipc_messages::MessageName(arrived->type());
  }
  ::close(section);
  EXPECT_EQ(observer_.errors, 0);
}

// After a hand-over the old channel is told of the conflict; what it reports afterwards,
// its closing included, no longer reaches the observers.
TEST_F(ChannelContextTest, AReplacedChannelGetsTheConflictAndIsIgnoredAfterwards) {
  service_harness::PluginChannelPeer old_page;
  context_->Connect(old_page.channel_id());
  observer_.RunUntil([&] { return observer_.connected == 1; });
  ASSERT_EQ(observer_.connected, 1);

  service_harness::PluginChannelPeer new_page;
  context_->Connect(new_page.channel_id() + std::string(2, '\0'));  // As handed over.
  EXPECT_TRUE(context_->IsConnectedOrPending());
  auto conflict = old_page.WaitForMessage();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->type(), MSG_Connect_Conflict::ID);
  old_page.Send(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  old_page.Close();
  ASSERT_TRUE(new_page.WaitForConnected());
  new_page.Send(new MSG_Capture(IPC::MSG_ROUTING_NONE, false));
  observer_.RunUntil([&] { return !observer_.received.empty(); });
  ASSERT_EQ(observer_.received.size(), 1u);
  EXPECT_EQ(observer_.received[0], Bytes(MSG_Capture(IPC::MSG_ROUTING_NONE, false)));
  EXPECT_EQ(observer_.connected, 2);
  EXPECT_EQ(observer_.errors, 0);

  // The current channel's failure is reported.
  new_page.Close();
  observer_.RunUntil([&] { return observer_.errors == 1; });
  EXPECT_EQ(observer_.errors, 1);
  EXPECT_FALSE(context_->IsConnectedOrPending());
}

// A handed-over id ends at its first NUL: what follows changes neither the pipe nor the
// secret, and never reaches the log.
TEST_F(ChannelContextTest, AHandedOverIdIsCutAtItsFirstNul) {
  struct Case {
    std::string page_id;
    std::string handed_over;
  } cases[] = {
      {"abc", std::string("abc\0\0", 5)},
      {"4321.7.5550123\\98765", std::string("4321.7.5550123\\98765\0\0", 22)},
      {"4321.7.5550124\\98765", std::string("4321.7.5550124\\98765\0junk\0", 26)},
  };
  int connected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_id);
    service_harness::PluginChannelPeer page(c.page_id);
    ASSERT_TRUE(page.listening());
    base::ScopedLogCapture log;
    context_->Connect(c.handed_over);
    ASSERT_TRUE(page.WaitForConnected());
    observer_.RunUntil([&] { return observer_.connected == connected + 1; });
    EXPECT_EQ(observer_.connected, ++connected);
    EXPECT_EQ(observer_.errors, 0);
    EXPECT_EQ(log.Count("Connect to channel "), 1u);
    for (const auto& line : log.lines())
      EXPECT_EQ(line.whole.find('\0'), std::string::npos) << "a raw NUL in: " << line.text;
  }
  // Only NULs is no id at all.
  context_->Connect(std::string(2, '\0'));
  EXPECT_TRUE(context_->IsConnectedOrPending()) << "the last channel stays";
}

TEST_F(ChannelContextTest, AMissingPipeIsAChannelErrorAndAnEmptyIdChangesNothing) {
  EXPECT_FALSE(context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE)));
  context_->Connect("");
  EXPECT_FALSE(context_->IsConnectedOrPending());
  context_->Connect("99.9.999\\5");
  observer_.RunUntil([&] { return observer_.errors == 1; });
  EXPECT_EQ(observer_.errors, 1);
  EXPECT_FALSE(context_->IsConnectedOrPending());
  // Sending on the failed channel deletes the message without harm.
  context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE));
}

}  // namespace
}  // namespace content
