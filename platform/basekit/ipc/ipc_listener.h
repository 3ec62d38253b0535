// What a channel tells its user. Called on the thread the channel reports to (the IO thread
// for a Channel, the creating thread for a ChannelProxy).
#ifndef IPC_IPC_LISTENER_H_
#define IPC_IPC_LISTENER_H_

#include <cstdint>

namespace IPC {

class Message;

class Listener {
 public:
  // A message of the peer; the message lives only for the call. True when it was handled.
  virtual bool OnMessageReceived(const Message& message) = 0;
  // The peer's hello arrived; its process id is the kernel's word, not the hello's.
  virtual void OnChannelConnected(int32_t /*peer_pid*/) {}
  // The channel failed or the peer went away; the channel is closed already.
  virtual void OnChannelError() {}

 protected:
  virtual ~Listener() = default;
};

}  // namespace IPC

#endif  // IPC_IPC_LISTENER_H_
