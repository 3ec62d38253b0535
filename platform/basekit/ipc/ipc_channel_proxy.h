// A Channel run on an IO thread for a listener on another thread. The proxy is made, used and
// destroyed on the listener's thread: it creates and connects the channel on the IO thread,
// Send posts the writing there, and every listener call is posted back to the listener's
// thread in the order the channel made it, each received message as a copy. A channel that
// cannot be created or connected is reported as a channel error. After Close (or destruction)
// nothing more reaches the listener. What waits for the listener's thread is bounded: a peer
// whose messages pile up past kMaxQueuedMessages, or past kMaxQueuedDescriptors attached to
// them, fails the channel (a channel error after the messages already queued).
#ifndef IPC_IPC_CHANNEL_PROXY_H_
#define IPC_IPC_CHANNEL_PROXY_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"

namespace IPC {

class ChannelProxy {
 public:
  static constexpr size_t kMaxQueuedMessages = 10000;
  static constexpr size_t kMaxQueuedDescriptors = 256;

  ChannelProxy(const std::string& channel_id, Channel::Mode mode, Listener* listener,
               scoped_refptr<base::MessageLoopProxy> ipc_loop);
  ~ChannelProxy();
  ChannelProxy(const ChannelProxy&) = delete;
  ChannelProxy& operator=(const ChannelProxy&) = delete;

  // Takes `message`; false (message deleted) once closed or when the IO thread is gone.
  bool Send(Message* message);
  void Close();

 private:
  class Context;

  scoped_refptr<Context> context_;
  base::ThreadChecker thread_checker_;
};

}  // namespace IPC

#endif  // IPC_IPC_CHANNEL_PROXY_H_
