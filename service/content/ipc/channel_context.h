// The service's side of the plug-in channel, on the main thread: it keeps the current channel,
// replaces it when a later service hands over a new channel id, tells its observers what the
// current channel reports, and sends the service's messages on it.
//
// A handed-over channel is opened beside the current one and takes its place only once it
// has connected: then the current channel is told MSG_Connect_Conflict and closed. A
// hand-over that fails, or does not connect in time, is dropped and the current channel goes
// on. Whatever a replaced or dropped channel still reports is ignored, so only a failure of
// the current channel can end the service.
#ifndef SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_
#define SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/threading/thread_checker.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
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

  // How long a handed-over channel may take to connect before it is dropped.
  static constexpr base::TimeDelta kHandOverTimeout = base::TimeDelta::FromSeconds(30);

  // Opens a channel for `channel_id` (cut at its first NUL) on the IO thread. Without a
  // channel it becomes the current one at once; otherwise it is a hand-over, which replaces
  // the current channel when it connects. A newer hand-over drops one still pending. An empty
  // id changes nothing.
  void Connect(const std::string& channel_id);
  // Connect with the switch channel_id of the process's command line (empty unless ASCII).
  void ConnectFromCommandLine();

  bool IsConnectedOrPending() const;

  // Takes `message`: written on the current channel, or deleted when there is none or it
  // cannot be sent.
  bool Send(IPC::Message* message);

  // The plug-in's process, opened when the channel connected; null before.
  HANDLE peer_process() const { return peer_process_; }

  void set_hand_over_timeout_for_testing(base::TimeDelta timeout) {
    hand_over_timeout_ = timeout;
  }

  // ClientChannel::Delegate:
  bool OnMessageReceived(ClientChannel* channel, const IPC::Message& message) override;
  void OnChannelConnected(ClientChannel* channel, int32_t peer_pid) override;
  void OnChannelError(ClientChannel* channel) override;

 private:
  // The handed-over channel connected: it becomes the current one.
  void TakeHandOver();
  // The handed-over channel failed or ran out of time; when the channel it was to replace
  // has failed meanwhile, that failure is reported now.
  void DropHandOver(const char* why);
  void ForgetHandOver(const char* why);
  void OnHandOverTimeout();
  // The current channel is gone for good: the observers are told.
  void ReportChannelError();
  void ClosePeerProcess();

  HANDLE peer_process_ = nullptr;
  uint8_t connected_ = 0;
  uint8_t connect_pending_ = 0;
  std::unique_ptr<ClientChannel> channel_;
  // A hand-over that has not connected yet, and its pipe's name for the log.
  std::unique_ptr<ClientChannel> handed_over_;
  std::string handed_over_pipe_;
  base::TimeDelta hand_over_timeout_ = kHandOverTimeout;
  base::OneShotTimer<ChannelContext> hand_over_timer_;
  base::ThreadChecker thread_checker_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_IPC_CHANNEL_CONTEXT_H_
