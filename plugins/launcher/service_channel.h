// The plug-in's end of the pipe to the service, on the launcher's IPC thread. It owns the
// server end of the kit's channel, keeps the commands the page issues while no channel is up,
// starts the service with the channel id on its command line, and posts every channel event
// to the browser's UI thread for its delegate.
//
// States: created (not started: a command is kept and starts channel and service; MSG_SetInfo
// is dropped), started (commands go to the channel, which holds them until the service has
// connected), and after a channel error not started again, so the next command makes a new
// channel under the same id and starts the service anew.
//
// A start has one outcome. A started service that ends before it connects, or has not
// connected by the connect deadline (it is then ended), is a failed start like one that could
// not be started at all: the pipe is closed, so no late service can connect to it, and the
// delegate hears OnLaunchFailed once. One that ends while another service runs has handed the
// channel id to that one (another page launched at the same moment): the start is the running
// service's to finish, by the same deadline. The channel stays started without a pipe: later
// commands go nowhere and start nothing until the next Launch makes a new channel.
//
// Every message goes to the UI thread in its order, except preview pictures (MSG_Render): of
// those only the newest waits for the UI thread, so a flood of them, each holding a shared
// section, holds one section while the UI thread is busy.
#ifndef PLUGINS_LAUNCHER_SERVICE_CHANNEL_H_
#define PLUGINS_LAUNCHER_SERVICE_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/time/time.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"
#include "plugins/launcher/launch_watch.h"
#include "plugins/launcher/newest_message_slot.h"

namespace launcher {

class ServiceChannel : public IPC::Listener {
 public:
  // Told on the UI thread. The channel and every task posted to the UI thread hold a
  // reference.
  class Delegate : public base::RefCountedThreadSafe<Delegate> {
   public:
    virtual void OnMessageReceived(const IPC::Message& message) = 0;
    virtual void OnChannelConnected(int32_t peer_pid) = 0;
    virtual void OnChannelError() = 0;
    virtual void OnLaunchFailed() = 0;

   protected:
    friend class base::RefCountedThreadSafe<Delegate>;
    virtual ~Delegate() = default;
  };

  // On the IPC thread, whose loop is an IO loop. Makes the channel id, kept for the object's
  // whole life.
  ServiceChannel(scoped_refptr<Delegate> delegate, scoped_refptr<base::MessageLoopProxy> ui_loop);
  ~ServiceChannel() override;
  ServiceChannel(const ServiceChannel&) = delete;
  ServiceChannel& operator=(const ServiceChannel&) = delete;

  // The only way commands reach the service.
  void Send(std::unique_ptr<IPC::Message> message);
  // Sends the kept commands, newest first; after the channel's end they stay kept.
  void FlushPending();
  // Makes the server end of the pipe and starts the service. Does nothing while started: a
  // command that arrived before the launcher's own Start has started everything already, and
  // a second pipe under the same name would cut off the service that is on its way to it.
  void Start();

  // How long a started service may take to connect; a test may shorten it for the process
  // (zero restores the default). On a machine busy with CPU hogs on every core a start has
  // taken 30 s; one still on its way is not to be called failed.
  static constexpr base::TimeDelta kConnectDeadline = base::TimeDelta::FromSeconds(60);
  static void SetConnectDeadlineForTesting(base::TimeDelta deadline);

  const std::string& channel_id() const { return channel_id_; }
  bool started() const { return started_; }
  size_t pending_count() const { return pending_.size(); }

  // IPC::Listener:
  bool OnMessageReceived(const IPC::Message& message) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;

 private:
  // Ends a running service, then starts the one App Paths names for this channel id.
  void LaunchClient();
  // The start failed for good (`why` goes to the log): closes the pipe and tells the
  // delegate.
  void GiveUp(const std::string& why);
  // UI thread: hands the delegate the newest preview picture, if one still waits.
  static void DeliverNewestRender(scoped_refptr<Delegate> delegate,
                                  scoped_refptr<NewestMessageSlot> slot);

  // True from Start until the channel reports an error.
  bool started_ = false;
  scoped_refptr<Delegate> delegate_;
  scoped_refptr<base::MessageLoopProxy> ui_loop_;
  const std::string channel_id_;
  // Null before the first Start and after a failed start.
  std::unique_ptr<IPC::Channel> channel_;
  std::vector<std::unique_ptr<IPC::Message>> pending_;
  // The started service, until its channel connects.
  LaunchWatch launch_watch_;
  // Preview pictures wait for the UI thread here, the newest only.
  const scoped_refptr<NewestMessageSlot> newest_render_;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SERVICE_CHANNEL_H_
