// The service's end of one plug-in channel: the kit's channel in client mode, run on the IO
// thread, reporting to its delegate on the thread that made it (the main thread).
#ifndef SERVICE_CONTENT_IPC_CLIENT_CHANNEL_H_
#define SERVICE_CONTENT_IPC_CLIENT_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread_checker.h"
#include "ipc/ipc_channel_proxy.h"
#include "ipc/ipc_listener.h"

namespace content {

class ClientChannel : public IPC::Listener {
 public:
  class Delegate {
   public:
    virtual bool OnMessageReceived(ClientChannel* channel, const IPC::Message& message) = 0;
    virtual void OnChannelConnected(ClientChannel* channel, int32_t peer_pid) = 0;
    virtual void OnChannelError(ClientChannel* channel) = 0;
    virtual ~Delegate() = default;
  };

  // Opens the channel at once. `io_loop` runs the pipe; without one the channel reports an
  // error (on the next turn of the caller's loop).
  ClientChannel(const std::string& channel_id, base::MessageLoop* io_loop, Delegate* delegate);
  // Closes the channel: nothing it reports afterwards reaches the delegate.
  ~ClientChannel() override;
  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  // Takes `message`; false (message deleted) when the channel is closed.
  bool Send(IPC::Message* message);

 private:
  bool OnMessageReceived(const IPC::Message& message) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;
  void ReportMissingIoThread();

  Delegate* const delegate_;
  std::unique_ptr<IPC::ChannelProxy> channel_;
  base::ThreadChecker thread_checker_;
  base::WeakPtrFactory<ClientChannel> weak_factory_{this};
};

}  // namespace content

#endif  // SERVICE_CONTENT_IPC_CLIENT_CHANNEL_H_
