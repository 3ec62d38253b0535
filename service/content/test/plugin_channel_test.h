// A service main thread for the frame's tests: the UI loop of the test thread and a real IO
// thread as the broadcast threads, a channel context published in the broadcast context, and
// the plug-in's end of the channel in this process. Commands go out from the plug-in's end
// and the loop runs until the service has handled them; what the service sent is read back
// up to a marker, so a test sees exactly what one step sent, or that it sent nothing.
#ifndef SERVICE_CONTENT_TEST_PLUGIN_CHANNEL_TEST_H_
#define SERVICE_CONTENT_TEST_PLUGIN_CHANNEL_TEST_H_

#include <memory>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "gtest/gtest.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "service/content/broadcast_context.h"
#include "service/content/ipc/channel_context.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace content {
namespace test {

using Messages = std::vector<std::unique_ptr<IPC::Message>>;

class PluginChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_unique<BroadcastThreadImpl>(BroadcastThread::UI, &loop_);
    io_ = std::make_unique<BroadcastSubThread>(BroadcastThread::IO);
    ASSERT_TRUE(io_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
    channel_ = std::make_unique<ChannelContext>();
    context_.set_channel_context(channel_.get());
    SetBroadcastContext(&context_);
  }
  void TearDown() override {
    SetBroadcastContext(nullptr);
    channel_.reset();
    io_.reset();
    ui_.reset();
  }

  // Connects the service's end to the plug-in. Observers added before this one hear each
  // message first.
  void Connect() {
    channel_->AddObserver(&counter_);
    channel_->Connect(plugin_.channel_id());
    ASSERT_TRUE(plugin_.WaitForConnected());
    RunUntil([&] { return counter_.connected; });
    ASSERT_TRUE(counter_.connected);
  }

  // The plug-in sends `command`; returns once the service's observers have seen it and the
  // tasks it posted on the main thread ran (a device setting takes effect in one).
  void Command(IPC::Message* command) {
    const int before = counter_.received;
    plugin_.Send(command);
    RunUntil([&] { return counter_.received > before; });
    ASSERT_GT(counter_.received, before) << "the command did not arrive";
    base::RunLoop().RunUntilIdle();
  }

  // What the service sent since the last call, in order.
  Messages Sent() {
    channel_->Send(new MSG_Connect_Conflict(IPC::MSG_ROUTING_NONE));
    Messages sent;
    while (auto message = plugin_.WaitForMessage()) {
      if (message->type() == MSG_Connect_Conflict::ID) return sent;
      sent.push_back(std::move(message));
    }
    ADD_FAILURE() << "the marker did not arrive";
    return sent;
  }

  Messages Exchange(IPC::Message* command) {
    Command(command);
    return Sent();
  }

  static std::vector<uint32_t> TypesOf(const Messages& messages) {
    std::vector<uint32_t> types;
    for (const auto& m : messages) types.push_back(m->type());
    return types;
  }

  service_harness::ScopedServiceFolders folders_;
  base::MessageLoopForUI loop_;
  std::unique_ptr<BroadcastThreadImpl> ui_;
  std::unique_ptr<BroadcastSubThread> io_;
  std::unique_ptr<ChannelContext> channel_;
  BroadcastContext context_;
  service_harness::PluginChannelPeer plugin_;

 private:
  // Wakes the loop at every channel event.
  class Counter : public ChannelObserver {
   public:
    void OnChannelConnected() override {
      connected = true;
      Wake();
    }
    void OnMessageReceived(const IPC::Message&) override {
      ++received;
      Wake();
    }
    void Wake() {
      if (quit) quit();
    }
    bool connected = false;
    int received = 0;
    std::function<void()> quit;
  };

  // Runs the loop until `done`, for 20 s at most; only channel events and the deadline wake it.
  template <class Done>
  void RunUntil(Done done) {
    const base::TimeTicks give_up = base::TimeTicks::Now() + base::TimeDelta::FromSeconds(20);
    while (!done() && base::TimeTicks::Now() < give_up) {
      base::RunLoop run;
      counter_.quit = [&run] { run.Quit(); };
      loop_.PostDelayedTask(FROM_HERE, run.QuitClosure(), give_up - base::TimeTicks::Now());
      run.Run();
      counter_.quit = nullptr;
    }
  }

  Counter counter_;
};

}  // namespace test
}  // namespace content

#endif  // SERVICE_CONTENT_TEST_PLUGIN_CHANNEL_TEST_H_
