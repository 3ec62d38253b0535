#include "plugins/launcher/service_channel.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "ipc/channel_name.h"
#include "ipc_messages/broadcast_messages.h"
#include "plugins/launcher/service_launch.h"
#include "plugins/launcher/service_path.h"

namespace launcher {

ServiceChannel::ServiceChannel(scoped_refptr<Delegate> delegate,
                               scoped_refptr<base::MessageLoopProxy> ui_loop)
    : delegate_(std::move(delegate)),
      ui_loop_(std::move(ui_loop)),
      channel_id_(IPC::GenerateVerifiedChannelID("")) {}

ServiceChannel::~ServiceChannel() {
  pending_.clear();
  // Closes the pipe; nothing more reaches this object.
  channel_.reset();
}

void ServiceChannel::Send(std::unique_ptr<IPC::Message> message) {
  if (started_) {
    channel_->Send(message.release());
    return;
  }
  // Extra information only matters to a service that is already there.
  if (message->type() == MSG_SetInfo::ID) return;
  pending_.push_back(std::move(message));
  Start();
}

void ServiceChannel::FlushPending() {
  while (!pending_.empty()) {
    std::unique_ptr<IPC::Message> newest = std::move(pending_.back());
    pending_.pop_back();
    Send(std::move(newest));
  }
}

void ServiceChannel::Start() {
  if (started_) return;
  started_ = true;
  // The failed channel, whose pipe the kit has closed already, gives way to the new one.
  channel_.reset();
  channel_ = std::make_unique<IPC::Channel>(channel_id_, IPC::Channel::MODE_SERVER, this);
  // Without a pipe there is nothing for a service to connect to; the channel stays started,
  // so later commands wait in it until the next Launch.
  if (!channel_->Connect()) return;
  LaunchClient();
}

void ServiceChannel::LaunchClient() {
  EndRunningService();
  if (LaunchService(ReadServicePath(), channel_id_)) return;
  // The pipe's name may be logged, never the id: the part after the backslash is the secret.
  LOG(ERROR) << "Service for " << IPC::PipeNameForChannelId(channel_id_) << " did not start";
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::LaunchClient"),
                     base::Bind(&Delegate::OnLaunchFailed, delegate_));
}

bool ServiceChannel::OnMessageReceived(const IPC::Message& message) {
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnMessageReceived"),
                     base::Bind(&Delegate::OnMessageReceived, delegate_, message));
  return true;
}

void ServiceChannel::OnChannelConnected(int32_t peer_pid) {
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnChannelConnected"),
                     base::Bind(&Delegate::OnChannelConnected, delegate_, peer_pid));
}

void ServiceChannel::OnChannelError() {
  started_ = false;
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnChannelError"),
                     base::Bind(&Delegate::OnChannelError, delegate_));
}

}  // namespace launcher
