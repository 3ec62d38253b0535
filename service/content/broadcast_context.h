// How the service's components find each other: the root publishes one context with its media
// controller, channel context, status reporter and process singleton. Main thread only; valid
// from the root's Init until the root is destroyed.
#ifndef SERVICE_CONTENT_BROADCAST_CONTEXT_H_
#define SERVICE_CONTENT_BROADCAST_CONTEXT_H_

namespace content {

class ChannelContext;
class MediaControllor;
class ProcessSingleton;
class StatusReport;

class BroadcastContext {
 public:
  MediaControllor* media_controllor() const { return media_controllor_; }
  ChannelContext* channel_context() const { return channel_context_; }
  StatusReport* status_report() const { return status_report_; }
  ProcessSingleton* process_singleton() const { return process_singleton_; }

  void set_media_controllor(MediaControllor* value) { media_controllor_ = value; }
  void set_channel_context(ChannelContext* value) { channel_context_ = value; }
  void set_status_report(StatusReport* value) { status_report_ = value; }
  void set_process_singleton(ProcessSingleton* value) { process_singleton_ = value; }

 private:
  // None owned.
  MediaControllor* media_controllor_ = nullptr;
  ChannelContext* channel_context_ = nullptr;
  StatusReport* status_report_ = nullptr;
  ProcessSingleton* process_singleton_ = nullptr;
};

// The published context; null before the root's Init and after the root is gone.
BroadcastContext* GetBroadcastContext();
void SetBroadcastContext(BroadcastContext* context);

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_CONTEXT_H_
