// How the preview renderer hands the media provider the volume level and each composed
// preview picture, on the provider's thread (the renderer posts there first).
#ifndef SERVICE_MEDIA_RENDER_DELEGATE_H_
#define SERVICE_MEDIA_RENDER_DELEGATE_H_

#include <cstdint>

namespace media {

class RenderDelegate {
 public:
  virtual void OnVolume(double level) = 0;
  virtual void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) = 0;

 protected:
  ~RenderDelegate() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RENDER_DELEGATE_H_
