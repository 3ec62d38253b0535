#include "ipc/ipc_channel_proxy.h"

#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/location.h"
#include "base/logging.h"

namespace IPC {

// Shared by the two threads: the channel is touched on the IO thread only, the listener on
// the listener's thread only; tasks carry a reference so neither side outlives the other's
// view of it.
class ChannelProxy::Context : public base::RefCountedThreadSafe<ChannelProxy::Context>,
                              public Listener {
 public:
  Context(const std::string& channel_id, Channel::Mode mode, Listener* listener,
          scoped_refptr<base::MessageLoopProxy> ipc_loop)
      : channel_id_(channel_id),
        mode_(mode),
        listener_(listener),
        listener_loop_(base::MessageLoopProxy::current()),
        ipc_loop_(std::move(ipc_loop)) {}

  bool Start() {
    return ipc_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("IPC::ChannelProxy::Context::Start"),
                               base::Bind(&Context::CreateChannel, this));
  }

  bool Send(Message* message) {
    std::unique_ptr<Message> owned(message);
    if (closed_.load(std::memory_order_acquire)) return false;
    return ipc_loop_->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("IPC::ChannelProxy::Context::Send"),
        base::Bind(&Context::SendOnIOThread, this, base::Passed(std::move(owned))));
  }

  // Listener's thread.
  void Close() {
    if (closed_.exchange(true)) return;
    listener_ = nullptr;
    ipc_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("IPC::ChannelProxy::Context::Close"),
                        base::Bind(&Context::CloseOnIOThread, this));
  }

 private:
  friend class base::RefCountedThreadSafe<Context>;
  ~Context() override = default;

  // IO thread.
  void CreateChannel() {
    if (closed_.load(std::memory_order_acquire)) return;
    channel_ = std::make_unique<Channel>(channel_id_, mode_, this);
    if (!channel_->Connect()) {
      channel_.reset();
      PostToListener(base::Bind(&Context::DeliverError, this));
    }
  }

  void SendOnIOThread(std::unique_ptr<Message> message) {
    if (channel_) channel_->Send(message.release());
  }

  void CloseOnIOThread() { channel_.reset(); }

  // Listener calls of the channel, on the IO thread: passed on to the listener's thread.
  bool OnMessageReceived(const Message& message) override {
    if (overran_) return true;
    // Each message waiting for the listener's thread may hold descriptors; a peer that sends
    // faster than that thread takes them fails its channel instead of using up the process's
    // descriptors.
    const size_t descriptors = message.file_descriptors().size();
    if (queued_messages_.load() + 1 > kMaxQueuedMessages ||
        queued_descriptors_.load() + descriptors > kMaxQueuedDescriptors) {
      LOG(ERROR) << "IPC peer overran the channel: " << queued_messages_.load()
                 << " messages with " << queued_descriptors_.load()
                 << " descriptors wait for the listener";
      overran_ = true;
      channel_->Close();
      PostToListener(base::Bind(&Context::DeliverError, this));
      return true;
    }
    queued_messages_.fetch_add(1);
    queued_descriptors_.fetch_add(descriptors);
    PostToListener(base::Bind(&Context::DeliverMessage, this, Message(message)));
    return true;
  }
  void OnChannelConnected(int32_t peer_pid) override {
    PostToListener(base::Bind(&Context::DeliverConnected, this, peer_pid));
  }
  void OnChannelError() override { PostToListener(base::Bind(&Context::DeliverError, this)); }

  void PostToListener(const base::Closure& task) {
    listener_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("IPC::ChannelProxy::Context"),
                             task);
  }

  // Listener's thread.
  void DeliverMessage(const Message& message) {
    queued_messages_.fetch_sub(1);
    queued_descriptors_.fetch_sub(message.file_descriptors().size());
    if (listener_) listener_->OnMessageReceived(message);
  }
  void DeliverConnected(int32_t peer_pid) {
    if (listener_) listener_->OnChannelConnected(peer_pid);
  }
  void DeliverError() {
    if (listener_) listener_->OnChannelError();
  }

  const std::string channel_id_;
  const Channel::Mode mode_;
  Listener* listener_;  // The listener's thread only.
  const scoped_refptr<base::MessageLoopProxy> listener_loop_;
  const scoped_refptr<base::MessageLoopProxy> ipc_loop_;
  std::atomic<bool> closed_{false};
  std::unique_ptr<Channel> channel_;  // The IO thread only.
  bool overran_ = false;              // The IO thread only.
  // Received messages posted to the listener's thread and not yet delivered there.
  std::atomic<size_t> queued_messages_{0};
  std::atomic<size_t> queued_descriptors_{0};
};

ChannelProxy::ChannelProxy(const std::string& channel_id, Channel::Mode mode,
                           Listener* listener, scoped_refptr<base::MessageLoopProxy> ipc_loop)
    : context_(new Context(channel_id, mode, listener, std::move(ipc_loop))) {
  if (!context_->Start()) LOG(ERROR) << "IPC thread is gone; channel not created";
}

ChannelProxy::~ChannelProxy() { Close(); }

bool ChannelProxy::Send(Message* message) {
  DCHECK(thread_checker_.CalledOnValidThread());
  return context_->Send(message);
}

void ChannelProxy::Close() {
  DCHECK(thread_checker_.CalledOnValidThread());
  context_->Close();
}

}  // namespace IPC
