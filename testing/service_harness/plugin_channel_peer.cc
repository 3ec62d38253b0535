/*
 * Runs an IPC server channel on a private IO thread and lets a test thread drive it with blocking
 * calls. The channel is created, used and destroyed through tasks posted to that thread. In the
 * other direction, the listener's callbacks store messages and connection state under `lock_` and
 * signal `changed_`, on which the Wait methods sleep. The error flag is not cleared once set, so a
 * peer serves one connection and a new one is needed after a failure.
 */
#include "testing/service_harness/plugin_channel_peer.h"

#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/synchronization/waitable_event.h"
#include "ipc/channel_name.h"
#include "ipc/ipc_listener.h"

namespace service_harness {

class PluginChannelPeer::Listener : public IPC::Listener {
 public:
  explicit Listener(PluginChannelPeer* peer) : peer_(peer) {}

  // Stores a copy, since the reference belongs to the channel. Messages are queued whatever their
  // type, and returning true reports each as handled.
  bool OnMessageReceived(const IPC::Message& message) override {
    std::lock_guard<std::mutex> hold(peer_->lock_);
    peer_->received_.push_back(std::make_unique<IPC::Message>(message));
    peer_->changed_.notify_all();
    return true;
  }
  void OnChannelConnected(int32_t peer_pid) override {
    std::lock_guard<std::mutex> hold(peer_->lock_);
    peer_->connected_ = true;
    peer_->peer_pid_ = peer_pid;
    peer_->changed_.notify_all();
  }
  void OnChannelError() override {
    std::lock_guard<std::mutex> hold(peer_->lock_);
    peer_->error_ = true;
    peer_->changed_.notify_all();
  }

 private:
  PluginChannelPeer* const peer_;
};

PluginChannelPeer::PluginChannelPeer()
    : PluginChannelPeer(IPC::GenerateVerifiedChannelID(std::string())) {}

PluginChannelPeer::PluginChannelPeer(const std::string& channel_id)
    : channel_id_(channel_id), io_thread_("plugin IPC"), listener_(new Listener(this)) {
  io_thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
  // The constructor blocks until the connect attempt is over. That keeps `started` alive while the
  // task uses it, and means `listening()` already has its final value when a caller first reads
  // it.
  base::WaitableEvent started(false, false);
  io_thread_.PostTask(FROM_HERE, base::Bind(
                                     [](PluginChannelPeer* self, base::WaitableEvent* done) {
                                       self->StartOnIOThread();
                                       done->Signal();
                                     },
                                     this, &started));
  started.Wait();
}

// The thread must stop here in the body: members are destroyed in reverse order, so the mutex, the
// queue and the listener would otherwise go while callbacks could still use them.
PluginChannelPeer::~PluginChannelPeer() {
  Close();
  io_thread_.Stop();
}

void PluginChannelPeer::StartOnIOThread() {
  channel_ = std::make_unique<IPC::Channel>(channel_id_, IPC::Channel::MODE_SERVER,
                                            listener_.get());
  listening_ = channel_->Connect();
}

void PluginChannelPeer::Send(IPC::Message* message) {
  // Ownership is taken first, so the message is freed even when the thread has stopped and nothing
  // is posted.
  std::unique_ptr<IPC::Message> owned(message);
  if (!io_thread_.IsRunning()) return;
  io_thread_.PostTask(FROM_HERE, base::Bind(&PluginChannelPeer::SendOnIOThread,
                                            base::Unretained(this),
                                            base::Passed(std::move(owned))));
}

void PluginChannelPeer::SendOnIOThread(std::unique_ptr<IPC::Message> message) {
  // After `Close` there is no channel; the message is then dropped and freed with the
  // `unique_ptr`.
  if (channel_) channel_->Send(message.release());
}

void PluginChannelPeer::Close() {
  // A stopped thread would not run the task, and the wait below would not end. For the same
  // reason, do not call this from the IO thread itself. A second call is harmless: it resets an
  // already empty pointer.
  if (!io_thread_.IsRunning()) return;
  base::WaitableEvent closed(false, false);
  io_thread_.PostTask(FROM_HERE, base::Bind(
                                     [](PluginChannelPeer* self, base::WaitableEvent* done) {
                                       self->CloseOnIOThread();
                                       done->Signal();
                                     },
                                     this, &closed));
  closed.Wait();
}

void PluginChannelPeer::CloseOnIOThread() { channel_.reset(); }

bool PluginChannelPeer::WaitForConnected(Duration wait) {
  std::unique_lock<std::mutex> hold(lock_);
  // An error ends the wait early, but the result is `connected_`: a service that connected and
  // then failed still gives true.
  return changed_.wait_for(hold, wait, [this] { return connected_ || error_; }) && connected_;
}

pid_t PluginChannelPeer::peer_pid() const {
  std::lock_guard<std::mutex> hold(lock_);
  return peer_pid_;
}

std::unique_ptr<IPC::Message> PluginChannelPeer::WaitForMessage(Duration wait) {
  std::unique_lock<std::mutex> hold(lock_);
  // Messages queued before an error are still handed out. With two queued and the error set, two
  // calls return them and the third returns null without waiting.
  if (!changed_.wait_for(hold, wait, [this] { return !received_.empty() || error_; }) ||
      received_.empty()) {
    return nullptr;
  }
  std::unique_ptr<IPC::Message> next = std::move(received_.front());
  received_.pop_front();
  return next;
}

bool PluginChannelPeer::WaitForError(Duration wait) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, wait, [this] { return error_; });
}

bool PluginChannelPeer::has_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

}  // namespace service_harness
