// The media pipeline's events for the service frame, called on the provider's (main) thread
// only; every argument is valid only during the call and every text is UTF-8. The frame's
// media handler implements it and outlives the provider, which never deletes it.
#ifndef SERVICE_MEDIA_MEDIA_DELEGATE_H_
#define SERVICE_MEDIA_MEDIA_DELEGATE_H_

#include <cstdint>
#include <string>

namespace media {

class MediaDelegate {
 public:
  // The audio level for the page's meter, 0.0 to 1.0.
  virtual void OnVolume(double level) = 0;
  // One composed preview picture: 24-bit rows, bottom row first, `length` bytes.
  virtual void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) = 0;
  // Publishing started (true, empty message) or broke off (false, a text for the user).
  virtual void OnLiveStatus(bool success, const std::string& message) = 0;
  // The output picture size, once the camera's format is known.
  virtual void OnDeviceResult(int32_t width, int32_t height) = 0;
  // A publishing status code: 1000 success, 1001 and 1002 refusals of the private protocol.
  virtual void OnUploadStatus(int32_t code, const std::string& message) = 0;
  // An event of one RTP player.
  virtual void OnPlayStatus(int32_t code, const std::string& message) = 0;

 protected:
  ~MediaDelegate() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_MEDIA_DELEGATE_H_
