// How the data senders and the quality controller report publishing events to the media
// provider, on the provider's thread (they post there first). Texts are UTF-8.
#ifndef SERVICE_MEDIA_LIVE_EVENT_HANDLER_H_
#define SERVICE_MEDIA_LIVE_EVENT_HANDLER_H_

#include <cstdint>
#include <string>

namespace media {

class LiveEventHandler {
 public:
  virtual void OnLiveStarted() = 0;
  // The frame-drop level the quality controller asks of the encode context.
  virtual void OnQualityLevel(int32_t level) = 0;
  virtual void OnLiveError(int32_t code, const std::string& message) = 0;
  virtual void OnUploadStatus(int32_t code, const std::string& message) = 0;

 protected:
  ~LiveEventHandler() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_EVENT_HANDLER_H_
