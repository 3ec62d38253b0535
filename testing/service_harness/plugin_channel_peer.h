// Plays a plug-in's end of the service channel: the server end, on its own IO thread, with a
// channel id made the way the plug-ins make it. Everything the service sends is recorded, and
// every wait is bounded.
//
//   service_harness::PluginChannelPeer plugin;
//   ... start the service with --channel_id=<plugin.channel_id()> ...
//   ASSERT_TRUE(plugin.WaitForConnected());
//   plugin.Send(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
#ifndef TESTING_SERVICE_HARNESS_PLUGIN_CHANNEL_PEER_H_
#define TESTING_SERVICE_HARNESS_PLUGIN_CHANNEL_PEER_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "base/threading/thread.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_message.h"

namespace service_harness {

class PluginChannelPeer {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultWait{10000};

  // A new id of the plug-ins' form (with a non-zero secret), or the one given.
  PluginChannelPeer();
  explicit PluginChannelPeer(const std::string& channel_id);
  // Closes the server end.
  ~PluginChannelPeer();
  PluginChannelPeer(const PluginChannelPeer&) = delete;
  PluginChannelPeer& operator=(const PluginChannelPeer&) = delete;

  const std::string& channel_id() const { return channel_id_; }
  // False when the server socket could not be made.
  bool listening() const { return listening_; }

  // Takes `message` and writes it from the IO thread.
  void Send(IPC::Message* message);
  // Closes the server end, as a plug-in does when its page goes.
  void Close();

  // The service's hello arrived (with the right secret); its process id as the kernel tells.
  bool WaitForConnected(Duration wait = kDefaultWait);
  pid_t peer_pid() const;
  // The next message the service sent, in order; null when none came in time.
  std::unique_ptr<IPC::Message> WaitForMessage(Duration wait = kDefaultWait);
  // The channel failed or the service closed it.
  bool WaitForError(Duration wait = kDefaultWait);
  bool has_error() const;

 private:
  class Listener;

  void StartOnIOThread();
  void SendOnIOThread(std::unique_ptr<IPC::Message> message);
  void CloseOnIOThread();

  const std::string channel_id_;
  bool listening_ = false;
  base::Thread io_thread_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<IPC::Channel> channel_;  // The IO thread only.

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool connected_ = false;                             // Guarded by lock_.
  bool error_ = false;                                 // Guarded by lock_.
  pid_t peer_pid_ = 0;                                 // Guarded by lock_.
  std::deque<std::unique_ptr<IPC::Message>> received_;  // Guarded by lock_.
};

}  // namespace service_harness

#endif  // TESTING_SERVICE_HARNESS_PLUGIN_CHANNEL_PEER_H_
