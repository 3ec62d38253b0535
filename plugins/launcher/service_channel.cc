#include "plugins/launcher/service_channel.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "ipc/channel_name.h"
#include "ipc_messages/broadcast_messages.h"
#include "plugins/launcher/service_launch.h"
#include "plugins/launcher/service_path.h"

namespace launcher {

namespace {

// In microseconds; 0: the default. Set only by tests, read on IPC threads.
std::atomic<int64_t> g_connect_deadline_for_testing{0};

base::TimeDelta ConnectDeadline() {
  const int64_t testing = g_connect_deadline_for_testing.load();
  return testing > 0 ? base::TimeDelta::FromMicroseconds(testing)
                     : ServiceChannel::kConnectDeadline;
}

}  // namespace

// static
void ServiceChannel::SetConnectDeadlineForTesting(base::TimeDelta deadline) {
  g_connect_deadline_for_testing.store(deadline.ToInternalValue());
}

ServiceChannel::ServiceChannel(scoped_refptr<Delegate> delegate,
                               scoped_refptr<base::MessageLoopProxy> ui_loop)
    : delegate_(std::move(delegate)),
      ui_loop_(std::move(ui_loop)),
      channel_id_(IPC::GenerateVerifiedChannelID("")),
      newest_render_(new NewestMessageSlot) {}

ServiceChannel::~ServiceChannel() {
  // A service still on its way would find no pipe; the page that started it is gone.
  launch_watch_.End();
  pending_.clear();
  // Closes the pipe; nothing more reaches this object.
  channel_.reset();
}

void ServiceChannel::Send(std::unique_ptr<IPC::Message> message) {
  if (started_) {
    // After a failed start nothing is there to take it, until the next Launch.
    if (channel_) channel_->Send(message.release());
    return;
  }
  // Extra information only matters to a service that is already there; the plug-in's hello
  // answers a connection, and one whose channel has ended since has no service to go to (a
  // start for it would end the service that another page has taken meanwhile, with no
  // command of this page asking for it).
  if (message->type() == MSG_SetInfo::ID || message->type() == MSG_InitPlugin::ID) return;
  pending_.push_back(std::move(message));
  Start();
}

void ServiceChannel::FlushPending() {
  // The channel that connected has ended before the kept commands went out: they wait for the
  // next start, which the page's next command makes.
  if (!started_) return;
  while (!pending_.empty()) {
    std::unique_ptr<IPC::Message> newest = std::move(pending_.back());
    pending_.pop_back();
    Send(std::move(newest));
  }
}

void ServiceChannel::Start() {
  if (started_) return;
  started_ = true;
  launch_watch_.Stop();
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
  winstub::ScopedFd program;
  if (!LaunchService(ReadServicePath(), channel_id_, &program)) {
    GiveUp("did not start");
    return;
  }
  // Once started, the service either connects or the page hears of a failed start.
  launch_watch_.Start(std::move(program), ConnectDeadline(),
                      [this](const std::string& why) { GiveUp(why); }, &OpenRunningService);
}

void ServiceChannel::GiveUp(const std::string& why) {
  launch_watch_.Stop();
  // Whatever would connect now (a service that got the id handed over, one that was not
  // ended) would follow the page's failure event with devices and a working live.
  channel_.reset();
  // The pipe's name may be logged, never the id: the part after the backslash is the secret.
  LOG(ERROR) << "Service for " << IPC::PipeNameForChannelId(channel_id_) << " " << why;
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::LaunchClient"),
                     base::Bind(&Delegate::OnLaunchFailed, delegate_));
}

bool ServiceChannel::OnMessageReceived(const IPC::Message& message) {
  if (message.type() == MSG_Render::ID) {
    // A picture that replaced an older one rides on the task already posted for that one.
    if (newest_render_->Put(message)) {
      ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnMessageReceived"),
                         base::Bind(&ServiceChannel::DeliverNewestRender, delegate_,
                                    newest_render_));
    }
    return true;
  }
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnMessageReceived"),
                     base::Bind(&Delegate::OnMessageReceived, delegate_, message));
  return true;
}

// static
void ServiceChannel::DeliverNewestRender(scoped_refptr<Delegate> delegate,
                                         scoped_refptr<NewestMessageSlot> slot) {
  if (std::unique_ptr<IPC::Message> newest = slot->Take()) delegate->OnMessageReceived(*newest);
}

void ServiceChannel::OnChannelConnected(int32_t peer_pid) {
  launch_watch_.Stop();
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnChannelConnected"),
                     base::Bind(&Delegate::OnChannelConnected, delegate_, peer_pid));
}

void ServiceChannel::OnChannelError() {
  started_ = false;
  launch_watch_.Stop();
  ui_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ServiceChannel::OnChannelError"),
                     base::Bind(&Delegate::OnChannelError, delegate_));
}

}  // namespace launcher
