/*
 * Runs ChannelProxy over real sockets, with the listener on the test thread and the channel work
 * on a separate IO thread. One test lets a peer process return numbered messages and then closes
 * the proxy, one connects a client to an id nobody serves, and one lets a server thread flood a
 * proxy whose listener thread is blocked. The listener records what arrives, so checks on its
 * counts follow a wait that lets this thread handle posted work. Tests that check what is left at
 * the end stop the IO thread first and then drain the loop.
 */
#include "ipc/ipc_channel_proxy.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/bind.h"
#include "base/files/runtime_directory.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "ipc/channel_name.h"
#include "ipc/ipc_message_template.h"
#include "ipc/test_peer/channel_test_support.h"
#include "ipc/test_peer/test_peer_protocol.h"

namespace IPC {
namespace {

// Notes the thread each call arrives on.
class ThreadNotingListener : public ipc_test_peer::RecordingListener {
 public:
  bool OnMessageReceived(const Message& message) override {
    // The flag is and-ed, so one call on a wrong thread leaves it false however many correct calls
    // follow.
    on_listener_thread_ &= base::PlatformThread::CurrentId() == listener_thread_;
    return RecordingListener::OnMessageReceived(message);
  }
  void OnChannelConnected(int32_t pid) override {
    on_listener_thread_ &= base::PlatformThread::CurrentId() == listener_thread_;
    RecordingListener::OnChannelConnected(pid);
  }
  bool on_listener_thread() const { return on_listener_thread_; }

 private:
  // Taken when the listener is built. The fixture builds it on the test thread, which also creates
  // the proxies.
  const base::PlatformThreadId listener_thread_ = base::PlatformThread::CurrentId();
  bool on_listener_thread_ = true;
};

// The proxy creates its server end on the IO thread; a client started before that thread got
// to it would find no socket. (A plug-in starts the service only after its channel listens.)
bool WaitForServerSocket(const std::string& id) {
  const std::string path = base::RuntimeDirectoryPath() + "/" + SocketFileNameForChannelId(id);
  // A steady clock keeps the ten-second limit independent of changes to the system time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat info;
  while (stat(path.c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(5));
  }
  return true;
}

// Members go in reverse order: the listener first, then the IO thread, the loop and last the
// runtime folder. A proxy local to a test is gone before any of them.
class ChannelProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(io_thread_.StartWithOptions(
        base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
  }
  ipc_test_peer::ScopedRuntimeDir runtime_dir_;
  base::MessageLoop loop_;
  base::Thread io_thread_{"Broadcast_IOThread"};
  ThreadNotingListener listener_;
};

TEST_F(ChannelProxyTest, DeliversOnTheCreatingThreadInOrderAndStopsAfterClose) {
  const std::string id = GenerateVerifiedChannelID("");
  ChannelProxy proxy(id, Channel::MODE_SERVER, &listener_, io_thread_.message_loop_proxy());
  // No client exists yet, and the IO thread may not have created the server end, so these messages
  // must be held until a peer connects. Each carries its index, which lets the loop below check
  // order as well as count.
  for (int i = 0; i < 50; ++i)
    proxy.Send(new MessageWithParams<0x10097, int32_t>(MSG_ROUTING_NONE, i));
  ASSERT_TRUE(WaitForServerSocket(id));
  base::Process peer = ipc_test_peer::LaunchPeer({"client", id});
  ASSERT_TRUE(peer.IsValid());
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.message_count() == 50; }));
  EXPECT_EQ(listener_.connects(), 1);
  EXPECT_EQ(listener_.peer_pid(), peer.Pid());
  EXPECT_TRUE(listener_.on_listener_thread());
  for (int i = 0; i < 50; ++i) {
    int32_t value = -1;
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // argument.
    ASSERT_TRUE((MessageWithParams<0x10097, int32_t>::Read(&listener_.message(i), &value)));
    EXPECT_EQ(value, i);
  }

  proxy.Close();
  EXPECT_FALSE(proxy.Send(new MessageWithParams<0x10058>(MSG_ROUTING_NONE)));
  int code = -1;
  ASSERT_TRUE(peer.WaitForExitWithTimeout(std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 3) << "the peer saw the channel close";
  // Stopping joins the IO thread, so whatever it posted to this thread is in the loop before
  // RunUntilIdle runs it. In the other order a late error could slip past the check.
  io_thread_.Stop();
  loop_.RunUntilIdle();
  EXPECT_EQ(listener_.errors(), 0) << "nothing reaches the listener after Close";
}

TEST_F(ChannelProxyTest, AChannelThatCannotConnectIsReportedAsAnError) {
  // The constructor returns no result, so the failed connect has to reach the test through the
  // listener.
  ChannelProxy proxy("9.9.99\\1", Channel::MODE_CLIENT, &listener_,
                     io_thread_.message_loop_proxy());
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_EQ(listener_.connects(), 0);
}

// The far end of a flood: a server channel on a thread of its own that, once connected, sends
// `count` messages each carrying a descriptor, and notes when its channel fails.
class FloodingServer : public Listener {
 public:
  // Returns after Listen has run on the server's thread, so a client created next finds the
  // socket. The unretained pointer holds because the destructor stops the thread before the
  // members go.
  FloodingServer(const std::string& id, int count) : id_(id), count_(count) {
    EXPECT_TRUE(thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
    thread_.message_loop_proxy()->PostTask(FROM_HERE, base::Bind(&FloodingServer::Listen,
                                                                 base::Unretained(this)));
    listening_.Wait();
  }
  ~FloodingServer() override {
    // The channel is used on its own thread and must be destroyed there. Stop lets this task run
    // before it joins.
    thread_.message_loop_proxy()->PostTask(
        FROM_HERE, base::Bind([](FloodingServer* self) { self->channel_.reset(); },
                              base::Unretained(this)));
    thread_.Stop();
  }
  bool WaitForFailure() { return failed_.TimedWait(base::TimeDelta::FromSeconds(20)); }

 private:
  void Listen() {
    channel_ = std::make_unique<Channel>(id_, Channel::MODE_SERVER, this);
    EXPECT_TRUE(channel_->Connect());
    // Signalled even when Connect failed, since the expectation above does not return; otherwise
    // the constructor would wait forever.
    listening_.Signal();
  }
  bool OnMessageReceived(const Message&) override { return true; }
  void OnChannelConnected(int32_t) override {
    // The name appears in the process's descriptor list as "memfd:flood", which the test counts at
    // the end. Each message duplicates the descriptor, so this one can be closed after the loop.
    const int section = ::memfd_create("flood", MFD_CLOEXEC);
    for (int i = 0; i < count_; ++i) {
      auto* m = new Message(MSG_ROUTING_NONE, ipc_test_peer::kTakeDescriptor,
                            Message::PRIORITY_NORMAL);
      EXPECT_TRUE(m->WriteFileDescriptor(section));
      channel_->Send(m);
    }
    ::close(section);
  }
  void OnChannelError() override { failed_.Signal(); }

  const std::string id_;
  const int count_;
  base::Thread thread_{"flooding server"};
  std::unique_ptr<Channel> channel_;  // its thread only
  // Both events reset themselves after a wait and start unsignalled. A signal given before the
  // wait begins is kept.
  base::WaitableEvent listening_{false, false};
  base::WaitableEvent failed_{false, false};
};

TEST_F(ChannelProxyTest, APeerThatFloodsABusyListenerFailsItsChannel) {
  const std::string id = GenerateVerifiedChannelID("");
  // 1000 messages with one descriptor each go well past the 256 at which the proxy gives up.
  FloodingServer server(id, 1000);
  base::ScopedLogCapture log;
  auto proxy = std::make_unique<ChannelProxy>(id, Channel::MODE_CLIENT, &listener_,
                                              io_thread_.message_loop_proxy());
  // This thread, the listener's, runs nothing meanwhile: everything received waits for it.
  ASSERT_TRUE(server.WaitForFailure()) << "the flood was taken without bound";
  EXPECT_EQ(log.Count("IPC peer overran the channel: 256 messages with 256 descriptors wait"),
            1u);
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_EQ(listener_.connects(), 1);
  EXPECT_EQ(listener_.message_count(), ChannelProxy::kMaxQueuedDescriptors)
      << "what came before the limit is still delivered, in order, then the error";
  // Recorded messages own descriptors, so they must go before the count, as must the proxy and the
  // tasks still queued. Both ends live in this process, so the count covers the server's side too.
  listener_.Clear();
  proxy.reset();
  io_thread_.Stop();
  loop_.RunUntilIdle();
  EXPECT_EQ(ipc_test_peer::CountOwnDescriptorsNaming("memfd:flood"), 0)
      << "no descriptor of the flood left behind";
}

}  // namespace
}  // namespace IPC
