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
  // The channel goes first: it must not report into a half-destroyed context.
  channel_.reset();
  ClosePeerProcess();
}

void ChannelContext::Connect(const std::string& handed_over_id) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  // A hand-over carries its id with NUL characters after it; they are not part of the id, so
  // neither the pipe name nor the secret nor a log line sees them.
  const std::string channel_id = handed_over_id.substr(0, handed_over_id.find('\0'));
  if (channel_id.empty()) return;
  if (channel_) Send(new MSG_Connect_Conflict(IPC::MSG_ROUTING_NONE));
  connected_ = 0;
  connect_pending_ = 1;
  // The pipe's name is logged, never the id: the part after the backslash is the secret.
  LOG(INFO) << "Connect to channel " << IPC::PipeNameForChannelId(channel_id);
  // The old channel goes when the new one takes its place. Its conflict message reaches the
  // IO thread before the close does, so it goes out unless the pipe is full at that moment.
  channel_ = std::make_unique<ClientChannel>(
      channel_id, BroadcastThread::GetMessageLoopForThread(BroadcastThread::IO), this);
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
  if (channel != channel_.get()) return;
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
