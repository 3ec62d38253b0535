// The command side of the service: every plug-in message arrives here on the main thread.
// The media pipeline is not part of this build yet, so the provider is absent: commands are
// read with the catalog (an unreadable one is reported and dropped) and logged, and nothing
// is answered.
#ifndef SERVICE_CONTENT_MEDIA_CONTROLLOR_H_
#define SERVICE_CONTENT_MEDIA_CONTROLLOR_H_

#include "service/content/ipc/channel_observer.h"

namespace content {

class MediaControllor : public ChannelObserver {
 public:
  MediaControllor();
  ~MediaControllor() override;
  MediaControllor(const MediaControllor&) = delete;
  MediaControllor& operator=(const MediaControllor&) = delete;

  // Registers with the channel context; false while there is no media provider.
  bool Initialize();
  // Stops what runs; called before the threads stop.
  void Shutdown();

  // ChannelObserver:
  void OnChannelConnected() override;
  void OnMessageReceived(const IPC::Message& message) override;

 private:
  bool registered_ = false;
};

}  // namespace content

#endif  // SERVICE_CONTENT_MEDIA_CONTROLLOR_H_
