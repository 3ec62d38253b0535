// The service's side of the plug-in channel, on the main thread: it keeps the current channel,
// replaces it when a later service hands over a new channel id, tells its observers what the
// current channel reports, and sends the service's messages on it.
//
// A replaced channel is told MSG_Connect_Conflict and closed; whatever it still reports is
// ignored, so only a failure of the current channel can end the service.
#ifndef SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_
#define SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/threading/thread_checker.h"
#include "platform/winstub/win32.h"
#include "service/content/ipc/channel_observer.h"
#include "service/content/ipc/client_channel.h"
#include "service/content/ipc/supports_observer.h"

namespace content {

class ChannelContext : public ClientChannel::Delegate, public SupportsObserver<ChannelObserver> {
 public:
  ChannelContext();
  ~ChannelContext() override;
  ChannelContext(const ChannelContext&) = delete;
  ChannelContext& operator=(const ChannelContext&) = delete;

  // Replaces the current channel by one for `channel_id` on the IO thread. An empty id changes
  // nothing.
  void Connect(const std::string& channel_id);
  // Connect with the switch channel_id of the process's command line (empty unless ASCII).
  void ConnectFromCommandLine();

  bool IsConnectedOrPending() const;

  // Takes `message`: written on the current channel, or deleted when there is none or it
  // cannot be sent.
  bool Send(IPC::Message* message);

  // The plug-in's process, opened when the channel connected; null before.
  HANDLE peer_process() const { return peer_process_; }

  // ClientChannel::Delegate:
  bool OnMessageReceived(ClientChannel* channel, const IPC::Message& message) override;
  void OnChannelConnected(ClientChannel* channel, int32_t peer_pid) override;
  void OnChannelError(ClientChannel* channel) override;

 private:
  void ClosePeerProcess();

  HANDLE peer_process_ = nullptr;
  uint8_t connected_ = 0;
  uint8_t connect_pending_ = 0;
  std::unique_ptr<ClientChannel> channel_;
  base::ThreadChecker thread_checker_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_
