#include "service/content/ipc/channel_context.h"

#include "base/logging.h"
#include "base/process/command_line.h"
#include "ipc/channel_name.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_thread.h"

namespace content {

namespace {

// What the service needs of the plug-in's process: end it, ask about it, wait for it.
constexpr DWORD kPeerProcessAccess = PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE;

}  // namespace

ChannelContext::ChannelContext() = default;

ChannelContext::~ChannelContext() {
  // The channels go first: they must not report into a half-destroyed context.
  hand_over_timer_.Stop();
  handed_over_.reset();
  channel_.reset();
  ClosePeerProcess();
}

void ChannelContext::Connect(const std::string& handed_over_id) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  // A hand-over carries its id with NUL characters after it; they are not part of the id, so
  // neither the pipe name nor the secret nor a log line sees them.
  const std::string channel_id = handed_over_id.substr(0, handed_over_id.find('\0'));
  if (channel_id.empty()) return;
  // The pipe's name is logged, never the id: the part after the backslash is the secret.
  const std::string pipe = IPC::PipeNameForChannelId(channel_id);
  base::MessageLoop* io_loop = BroadcastThread::GetMessageLoopForThread(BroadcastThread::IO);
  if (!channel_ && !handed_over_) {
    connected_ = 0;
    connect_pending_ = 1;
    LOG(INFO) << "Connect to channel " << pipe;
    channel_ = std::make_unique<ClientChannel>(channel_id, io_loop, this);
    return;
  }
  // The channel in use stays until the new one has connected: an id that leads nowhere must
  // not cost the page that is live its channel.
  if (handed_over_) {
    // Its page has lost the service to another one, as a replaced page has.
    handed_over_->Send(new MSG_Connect_Conflict(IPC::MSG_ROUTING_NONE));
    ForgetHandOver("a newer hand-over came");
  }
  LOG(INFO) << "Connect to channel " << pipe;
  LOG(INFO) << "Channel handed over: the current one stays until it connects";
  if (!channel_) connect_pending_ = 1;
  handed_over_pipe_ = pipe;
  handed_over_ = std::make_unique<ClientChannel>(channel_id, io_loop, this);
  hand_over_timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("content::ChannelContext::Connect"),
                         hand_over_timeout_, this, &ChannelContext::OnHandOverTimeout);
}

void ChannelContext::ConnectFromCommandLine() {
  Connect(base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII("channel_id"));
}

bool ChannelContext::IsConnectedOrPending() const { return connected_ || connect_pending_; }

bool ChannelContext::Send(IPC::Message* message) {
  if (!channel_) {
    delete message;
    return false;
  }
  return channel_->Send(message);
}

bool ChannelContext::OnMessageReceived(ClientChannel* channel, const IPC::Message& message) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  if (channel != channel_.get()) return false;
  FOR_EACH_OBSERVER(ChannelObserver, observers(), OnMessageReceived(message));
  return true;
}

void ChannelContext::OnChannelConnected(ClientChannel* channel, int32_t peer_pid) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  if (handed_over_ && channel == handed_over_.get()) TakeHandOver();
  if (channel != channel_.get()) return;
  connected_ = 1;
  connect_pending_ = 0;
  LOG(INFO) << "Channel connected, plug-in process " << peer_pid;
  ClosePeerProcess();
  peer_process_ = OpenProcess(kPeerProcessAccess, FALSE, static_cast<DWORD>(peer_pid));
  DCHECK(peer_process_) << "OpenProcess " << peer_pid << " GetLastError = " << GetLastError();
  FOR_EACH_OBSERVER(ChannelObserver, observers(), OnChannelConnected());
}

void ChannelContext::OnChannelError(ClientChannel* channel) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  if (handed_over_ && channel == handed_over_.get()) {
    DropHandOver("its channel failed before it connected");
    return;
  }
  if (channel != channel_.get()) return;
  if (handed_over_) {
    // The page that handed over is to take the service on; whether it does is decided when
    // its channel connects or is dropped.
    LOG(INFO) << "Channel error while a hand-over is pending";
    channel_.reset();
    ClosePeerProcess();
    connected_ = 0;
    connect_pending_ = 1;
    return;
  }
  ReportChannelError();
}

void ChannelContext::TakeHandOver() {
  hand_over_timer_.Stop();
  if (channel_) {
    LOG(INFO) << "Hand-over to channel " << handed_over_pipe_
              << " connected: the previous channel is told of the conflict and closed";
    Send(new MSG_Connect_Conflict(IPC::MSG_ROUTING_NONE));
  }
  // The old channel goes as the new one takes its place. Its conflict message reaches the IO
  // thread before the close does, so it goes out unless the pipe is full at that moment.
  channel_ = std::move(handed_over_);
  handed_over_pipe_.clear();
}

void ChannelContext::ForgetHandOver(const char* why) {
  LOG(WARNING) << "Hand-over to channel " << handed_over_pipe_ << " dropped: " << why;
  hand_over_timer_.Stop();
  handed_over_.reset();
  handed_over_pipe_.clear();
}

void ChannelContext::DropHandOver(const char* why) {
  ForgetHandOver(why);
  // It was to replace a channel that has failed meanwhile: nothing is left to serve.
  if (!channel_) ReportChannelError();
}

void ChannelContext::OnHandOverTimeout() {
  DropHandOver("it did not connect in time");
}

void ChannelContext::ReportChannelError() {
  connected_ = 0;
  connect_pending_ = 0;
  LOG(INFO) << "Channel error";
  FOR_EACH_OBSERVER(ChannelObserver, observers(), OnChannelError());
}

void ChannelContext::ClosePeerProcess() {
  if (peer_process_) CloseHandle(peer_process_);
  peer_process_ = nullptr;
}

}  // namespace content
