// What the service's components hear of the plug-in channel, on the main thread. Every
// observer sees every received message; a message lives only for the call.
#ifndef SERVICE_CONTENT_IPC_CHANNEL_OBSERVER_H_
#define SERVICE_CONTENT_IPC_CHANNEL_OBSERVER_H_

namespace IPC {
class Message;
}  // namespace IPC

namespace content {

class ChannelObserver {
 public:
  virtual void OnChannelConnected() {}
  virtual void OnChannelError() {}
  virtual void OnMessageReceived(const IPC::Message& /*message*/) {}

 protected:
  virtual ~ChannelObserver() = default;
};

}  // namespace content

#endif  // SERVICE_CONTENT_IPC_CHANNEL_OBSERVER_H_
