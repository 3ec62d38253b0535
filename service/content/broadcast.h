// The root of the running service: owns the media controller, the plug-in channel and the
// status reporter, and ends the service when the current channel fails.
#ifndef SERVICE_CONTENT_BROADCAST_H_
#define SERVICE_CONTENT_BROADCAST_H_

#include <memory>

#include "service/content/broadcast_context.h"
#include "service/content/ipc/channel_observer.h"

namespace content {

class ChannelContext;
class MediaControllor;
class ProcessSingleton;
class StatusReport;
class TerminateProcessThread;

// Empty until the channel fails; then holds the armed exit watchdog.
using TerminateProcessThreadHolder = std::unique_ptr<TerminateProcessThread>;

class Broadcast : public ChannelObserver {
 public:
  Broadcast();
  // Deletes the watchdog first (which cancels a pending termination), then the rest.
  ~Broadcast() override;
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  // Main thread: publishes the context, makes the components, connects the channel of the
  // command line and takes channel ids handed over by later services.
  void Init(ProcessSingleton* process_singleton);
  // Stops publishing and uninitialises the media provider.
  void Shutdown();

  // ChannelObserver: the current channel failed or closed.
  void OnChannelError() override;

 private:
  BroadcastContext context_;
  std::unique_ptr<MediaControllor> media_controllor_;
  std::unique_ptr<ChannelContext> channel_context_;
  std::unique_ptr<StatusReport> status_report_;
  std::unique_ptr<TerminateProcessThreadHolder> terminate_process_thread_;
};

// Arms the exit watchdog in `holder` and quits the main loop at once: it returns after the
// running task, and queued tasks do not run.
void QuitBroadcast(TerminateProcessThreadHolder* holder);

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_H_
