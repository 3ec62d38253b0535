#include "service/content/ipc/client_channel.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_proxy.h"
#include "ipc/ipc_message.h"

namespace content {

ClientChannel::ClientChannel(const std::string& channel_id, base::MessageLoop* io_loop,
                             Delegate* delegate)
    : delegate_(delegate) {
  // A proxy whose loop is gone refuses every post, which the channel proxy reports as a
  // channel error; so a missing IO loop ends up as a failed channel, not a crash.
  scoped_refptr<base::MessageLoopProxy> io_proxy =
      io_loop ? io_loop->message_loop_proxy() : nullptr;
  if (!io_proxy) {
    LOG(ERROR) << "no IO thread for the channel";
    base::MessageLoop::current()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("content::ClientChannel::ClientChannel"),
        base::Bind(&ClientChannel::ReportMissingIoThread, weak_factory_.GetWeakPtr()));
    return;
  }
  channel_ = std::make_unique<IPC::ChannelProxy>(channel_id, IPC::Channel::MODE_CLIENT, this,
                                                 io_proxy);
}

ClientChannel::~ClientChannel() {
  if (channel_) channel_->Close();
}

bool ClientChannel::Send(IPC::Message* message) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!channel_) {
    delete message;
    return false;
  }
  return channel_->Send(message);
}

bool ClientChannel::OnMessageReceived(const IPC::Message& message) {
  DCHECK(thread_checker_.CalledOnValidThread());
  delegate_->OnMessageReceived(this, message);
  return true;
}

void ClientChannel::OnChannelConnected(int32_t peer_pid) {
  DCHECK(thread_checker_.CalledOnValidThread());
  delegate_->OnChannelConnected(this, peer_pid);
}

void ClientChannel::ReportMissingIoThread() { OnChannelError(); }

void ClientChannel::OnChannelError() {
  DCHECK(thread_checker_.CalledOnValidThread());
  delegate_->OnChannelError(this);
}

}  // namespace content
