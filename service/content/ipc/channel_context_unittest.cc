#include "service/content/ipc/channel_context.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/runtime_directory.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "ipc/channel_name.h"
#include "ipc/ipc_channel.h"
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

// Runs the main loop until `done` holds, looking every 10 ms, for 20 s at most: for facts that
// no observer call announces (a hand-over dropped, a peer's end closed by the IO thread).
template <class Done>
void PollUntil(Done done) {
  const base::TimeTicks deadline = base::TimeTicks::Now() + base::TimeDelta::FromSeconds(20);
  while (!done() && base::TimeTicks::Now() < deadline) {
    base::RunLoop run_loop;
    base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                  base::TimeDelta::FromMilliseconds(10));
    run_loop.Run();
  }
}

// The plug-in's end of a pipe as the test drives it by hand: it listens under a channel id's
// name and does only what it is told, so a hand-over can be held before its hello, refused, or
// answered with something other than a hello. Every wait is bounded (10 s).
class RawPipeEnd {
 public:
  explicit RawPipeEnd(const std::string& channel_id)
      : path_(base::EnsureRuntimeDirectory() + "/" +
              IPC::SocketFileNameForChannelId(channel_id)) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    listening_ = listen_fd_ >= 0 &&
                 ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(listen_fd_, 4) == 0;
  }
  ~RawPipeEnd() {
    CloseConnection();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
  RawPipeEnd(const RawPipeEnd&) = delete;
  RawPipeEnd& operator=(const RawPipeEnd&) = delete;

  bool listening() const { return listening_; }

  // Takes the service's connection.
  bool Accept() {
    if (!Wait(listen_fd_)) return false;
    fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  void CloseConnection() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The service reads the end of the stream; this end still reads what it writes.
  void ShutDownWriting() { ::shutdown(fd_, SHUT_WR); }

  void Write(const IPC::Message& message) {
    ASSERT_EQ(::send(fd_, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }
  void SayHello() {
    IPC::Message hello(IPC::MSG_ROUTING_NONE, IPC::Channel::HELLO_MESSAGE_TYPE,
                       IPC::Message::PRIORITY_NORMAL);
    hello.WriteInt(static_cast<int>(::getpid()));
    Write(hello);
  }

  // The type of the next whole message the service wrote; 0 when none came.
  uint32_t ReadMessageType() {
    char header[IPC::Message::kHeaderSize];
    if (!ReadExactly(header, sizeof(header))) return 0;
    std::string payload(IPC::Message::PayloadSizeFromHeader(header), '\0');
    if (!ReadExactly(payload.data(), payload.size())) return 0;
    uint32_t type;
    std::memcpy(&type, header + 8, sizeof(type));
    return type;
  }

  // The service closed its end; what it wrote before is skipped.
  bool WaitForEnd() {
    char buffer[256];
    while (Wait(fd_)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  static bool Wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 10000) == 1;
  }
  bool ReadExactly(char* out, size_t size) {
    for (size_t got = 0; got < size;) {
      if (!Wait(fd_)) return false;
      const ssize_t n = ::recv(fd_, out + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  const std::string path_;
  int listen_fd_ = -1;
  int fd_ = -1;
  bool listening_ = false;
};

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
  ASSERT_TRUE(new_page.WaitForConnected());
  observer_.RunUntil([&] { return observer_.connected == 2; });
  ASSERT_EQ(observer_.connected, 2);
  auto conflict = old_page.WaitForMessage();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->type(), MSG_Connect_Conflict::ID);
  old_page.Send(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  old_page.Close();
  new_page.Send(new MSG_Capture(IPC::MSG_ROUTING_NONE, false));
  observer_.RunUntil([&] { return !observer_.received.empty(); });
  ASSERT_EQ(observer_.received.size(), 1u);
  EXPECT_EQ(observer_.received[0], Bytes(MSG_Capture(IPC::MSG_ROUTING_NONE, false)));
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

// The live page's channel, connected; the tests below hand over beside it.
class HandOverTest : public ChannelContextTest {
 protected:
  void SetUp() override {
    ChannelContextTest::SetUp();
    context_->Connect(live_page_.channel_id());
    ASSERT_TRUE(live_page_.WaitForConnected());
    observer_.RunUntil([&] { return observer_.connected == 1; });
    ASSERT_EQ(observer_.connected, 1);
  }

  // The live page and the service still talk both ways, and the page was told of no conflict.
  void ExpectTheLiveChannelServes() {
    EXPECT_TRUE(context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE)));
    auto next = live_page_.WaitForMessage();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type(), MSG_StopDone::ID) << ipc_messages::MessageName(next->type());
    const size_t before = observer_.received.size();
    live_page_.Send(new MSG_Capture(IPC::MSG_ROUTING_NONE, true));
    observer_.RunUntil([&] { return observer_.received.size() > before; });
    ASSERT_EQ(observer_.received.size(), before + 1);
    EXPECT_EQ(observer_.received.back(), Bytes(MSG_Capture(IPC::MSG_ROUTING_NONE, true)));
    EXPECT_FALSE(live_page_.has_error());
  }

  // The handed-over page says hello: it has the service from then on, and the live page is
  // told of the conflict and closed.
  void ExpectTheHandOverTakesOver(RawPipeEnd* new_page) {
    new_page->SayHello();
    observer_.RunUntil([&] { return observer_.connected == 2; });
    ASSERT_EQ(observer_.connected, 2);
    auto conflict = live_page_.WaitForMessage();
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->type(), MSG_Connect_Conflict::ID);
    EXPECT_TRUE(live_page_.WaitForError()) << "the replaced channel is closed";
  }

  service_harness::PluginChannelPeer live_page_;
};

// A hand-over whose channel never connects is dropped and logged; the live page keeps its
// channel, hears of no conflict, and the service does not end.
TEST_F(HandOverTest, AHandOverThatLeadsNowhereLeavesTheLiveChannelAlone) {
  // Long enough that the far ends below can act before it runs out on a loaded machine.
  context_->set_hand_over_timeout_for_testing(base::TimeDelta::FromSeconds(2));
  struct Case {
    const char* what;
    // What the far end does once the service has connected to it; null: there is no pipe.
    std::function<void(RawPipeEnd*)> far_end;
  };
  const Case cases[] = {
      {"no pipe", nullptr},
      {"closes at once", [](RawPipeEnd* end) { end->ShutDownWriting(); }},
      {"never says hello", [](RawPipeEnd*) {}},
      {"speaks before its hello",
       [](RawPipeEnd* end) { end->Write(MSG_StopLive(IPC::MSG_ROUTING_NONE)); }},
      {"says a hello without its process id",
       [](RawPipeEnd* end) {
         end->Write(IPC::Message(IPC::MSG_ROUTING_NONE, IPC::Channel::HELLO_MESSAGE_TYPE,
                                 IPC::Message::PRIORITY_NORMAL));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = IPC::GenerateVerifiedChannelID(std::string());
    std::unique_ptr<RawPipeEnd> far_end;
    if (c.far_end) {
      far_end = std::make_unique<RawPipeEnd>(id);
      ASSERT_TRUE(far_end->listening());
    }
    base::ScopedLogCapture log;
    context_->Connect(id + std::string(2, '\0'));
    if (far_end) {
      ASSERT_TRUE(far_end->Accept());
      EXPECT_EQ(far_end->ReadMessageType(), IPC::Channel::HELLO_MESSAGE_TYPE);
      c.far_end(far_end.get());
    }
    PollUntil([&] { return log.Count("dropped") == 1; });
    EXPECT_EQ(log.Count("Hand-over to channel " + IPC::PipeNameForChannelId(id) + " dropped"), 1u);
    // The service let go of the far end too.
    if (far_end) {
      EXPECT_TRUE(far_end->WaitForEnd());
    }
    EXPECT_TRUE(context_->IsConnectedOrPending());
    ExpectTheLiveChannelServes();
    EXPECT_EQ(observer_.connected, 1);
    EXPECT_EQ(observer_.errors, 0);
  }
}

int CountOpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 65536; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

// A local program floods the service with hand-overs to nowhere: one is pending at a time,
// none leaves a descriptor behind, and the live page keeps its channel throughout.
TEST_F(HandOverTest, AFloodOfHandOversToNowhereCostsTheLivePageNothing) {
  const int descriptors = CountOpenDescriptors();
  base::ScopedLogCapture log;
  constexpr int kHandOvers = 500;
  for (int i = 0; i < kHandOvers; ++i) {
    context_->Connect(IPC::GenerateVerifiedChannelID(std::string()));
    if (i % 50 == 0) ExpectTheLiveChannelServes();
  }
  PollUntil([&] { return log.Count("dropped") == kHandOvers; });
  EXPECT_EQ(log.Count("dropped"), static_cast<size_t>(kHandOvers));
  ExpectTheLiveChannelServes();
  EXPECT_EQ(observer_.errors, 0);
  EXPECT_EQ(observer_.connected, 1);
  PollUntil([&] { return CountOpenDescriptors() <= descriptors; });
  EXPECT_LE(CountOpenDescriptors(), descriptors);
}

// The live channel goes on until the handed-over one has said hello; then the live page is told
// of the conflict and closed, and the new page has the service: its messages reach the
// observers and the service's messages reach it.
TEST_F(HandOverTest, AHandOverTakesTheChannelOnlyOnceItHasConnected) {
  const std::string id = IPC::GenerateVerifiedChannelID(std::string());
  RawPipeEnd new_page(id);
  ASSERT_TRUE(new_page.listening());
  context_->Connect(id + std::string(2, '\0'));
  ASSERT_TRUE(new_page.Accept());
  ASSERT_EQ(new_page.ReadMessageType(), IPC::Channel::HELLO_MESSAGE_TYPE);
  ExpectTheLiveChannelServes();
  EXPECT_EQ(observer_.connected, 1);

  ExpectTheHandOverTakesOver(&new_page);

  EXPECT_TRUE(context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE)));
  EXPECT_EQ(new_page.ReadMessageType(), MSG_StopDone::ID);
  const size_t before = observer_.received.size();
  new_page.Write(MSG_Capture(IPC::MSG_ROUTING_NONE, false));
  observer_.RunUntil([&] { return observer_.received.size() > before; });
  ASSERT_EQ(observer_.received.size(), before + 1);
  EXPECT_EQ(observer_.received.back(), Bytes(MSG_Capture(IPC::MSG_ROUTING_NONE, false)));
  EXPECT_EQ(observer_.errors, 0);

  // The new page's channel is the current one: its end is the service's end.
  new_page.CloseConnection();
  observer_.RunUntil([&] { return observer_.errors == 1; });
  EXPECT_EQ(observer_.errors, 1);
}

// Of two hand-overs, the newer wins: the older one's page is told of the conflict and its
// channel closed at once, and the newer one takes over when it connects.
TEST_F(HandOverTest, TheNewerOfTwoPendingHandOversWins) {
  const std::string older_id = IPC::GenerateVerifiedChannelID(std::string());
  const std::string newer_id = IPC::GenerateVerifiedChannelID(std::string());
  RawPipeEnd older(older_id);
  RawPipeEnd newer(newer_id);
  base::ScopedLogCapture log;
  context_->Connect(older_id);
  ASSERT_TRUE(older.Accept());
  context_->Connect(newer_id);
  EXPECT_EQ(older.ReadMessageType(), IPC::Channel::HELLO_MESSAGE_TYPE);
  EXPECT_EQ(older.ReadMessageType(), MSG_Connect_Conflict::ID);
  EXPECT_TRUE(older.WaitForEnd());
  EXPECT_EQ(log.Count("dropped: a newer hand-over came"), 1u);
  ASSERT_TRUE(newer.Accept());
  ASSERT_EQ(newer.ReadMessageType(), IPC::Channel::HELLO_MESSAGE_TYPE);
  ExpectTheLiveChannelServes();

  ExpectTheHandOverTakesOver(&newer);
  EXPECT_EQ(observer_.errors, 0);
}

// The live page goes while a hand-over is pending: the service neither ends at once nor waits
// for ever. It goes on with the handed-over channel when that connects, and ends (one channel
// error) when that fails or runs out of time.
enum class Outcome { kSaysHello, kCloses, kRunsOutOfTime };

class LivePageGoesDuringAHandOverTest : public HandOverTest,
                                        public ::testing::WithParamInterface<Outcome> {};

TEST_P(LivePageGoesDuringAHandOverTest, TheHandOverDecides) {
  context_->set_hand_over_timeout_for_testing(GetParam() == Outcome::kRunsOutOfTime
                                                  ? base::TimeDelta::FromMilliseconds(300)
                                                  : base::TimeDelta::FromSeconds(60));
  const std::string id = IPC::GenerateVerifiedChannelID(std::string());
  RawPipeEnd new_page(id);
  base::ScopedLogCapture log;
  context_->Connect(id);
  ASSERT_TRUE(new_page.Accept());
  ASSERT_EQ(new_page.ReadMessageType(), IPC::Channel::HELLO_MESSAGE_TYPE);

  live_page_.Close();
  PollUntil([&] { return log.Count("Channel error while a hand-over is pending") == 1; });
  ASSERT_EQ(log.Count("Channel error while a hand-over is pending"), 1u);
  EXPECT_EQ(observer_.errors, 0);
  EXPECT_TRUE(context_->IsConnectedOrPending());
  EXPECT_FALSE(context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE)))
      << "nothing to send on until the hand-over has connected";

  if (GetParam() == Outcome::kSaysHello) {
    new_page.SayHello();
    observer_.RunUntil([&] { return observer_.connected == 2; });
    EXPECT_EQ(observer_.connected, 2);
    EXPECT_TRUE(context_->Send(new MSG_StopDone(IPC::MSG_ROUTING_NONE)));
    EXPECT_EQ(new_page.ReadMessageType(), MSG_StopDone::ID) << "no conflict: nobody to tell";
    EXPECT_EQ(observer_.errors, 0);
    return;
  }
  if (GetParam() == Outcome::kCloses) new_page.CloseConnection();
  observer_.RunUntil([&] { return observer_.errors == 1; });
  EXPECT_EQ(observer_.errors, 1);
  EXPECT_EQ(observer_.connected, 1);
  EXPECT_FALSE(context_->IsConnectedOrPending());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LivePageGoesDuringAHandOverTest,
                         ::testing::Values(Outcome::kSaysHello, Outcome::kCloses,
                                           Outcome::kRunsOutOfTime));

}  // namespace
}  // namespace content
