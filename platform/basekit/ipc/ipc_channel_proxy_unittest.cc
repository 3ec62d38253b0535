#include "ipc/ipc_channel_proxy.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "base/files/runtime_directory.h"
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
    on_listener_thread_ &= base::PlatformThread::CurrentId() == listener_thread_;
    return RecordingListener::OnMessageReceived(message);
  }
  void OnChannelConnected(int32_t pid) override {
    on_listener_thread_ &= base::PlatformThread::CurrentId() == listener_thread_;
    RecordingListener::OnChannelConnected(pid);
  }
  bool on_listener_thread() const { return on_listener_thread_; }

 private:
  const base::PlatformThreadId listener_thread_ = base::PlatformThread::CurrentId();
  bool on_listener_thread_ = true;
};

// The proxy creates its server end on the IO thread; a client started before that thread got
// to it would find no socket. (A plug-in starts the service only after its channel listens.)
bool WaitForServerSocket(const std::string& id) {
  const std::string path = base::RuntimeDirectoryPath() + "/" + SocketFileNameForChannelId(id);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat info;
  while (stat(path.c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(5));
  }
  return true;
}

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
    ASSERT_TRUE((MessageWithParams<0x10097, int32_t>::Read(&listener_.message(i), &value)));
    EXPECT_EQ(value, i);
  }

  proxy.Close();
  EXPECT_FALSE(proxy.Send(new MessageWithParams<0x10058>(MSG_ROUTING_NONE)));
  int code = -1;
  ASSERT_TRUE(peer.WaitForExitWithTimeout(std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 3) << "the peer saw the channel close";
  io_thread_.Stop();
  loop_.RunUntilIdle();
  EXPECT_EQ(listener_.errors(), 0) << "nothing reaches the listener after Close";
}

TEST_F(ChannelProxyTest, AChannelThatCannotConnectIsReportedAsAnError) {
  ChannelProxy proxy("9.9.99\\1", Channel::MODE_CLIENT, &listener_,
                     io_thread_.message_loop_proxy());
  ASSERT_TRUE(listener_.WaitUntil([&] { return listener_.errors() == 1; }));
  EXPECT_EQ(listener_.connects(), 0);
}

}  // namespace
}  // namespace IPC
