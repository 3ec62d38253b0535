// The media provider's view of the preview renderer: a consumer of the captured pictures that
// composes the preview on its "Render Frame Thread" and hands the pictures to the provider's
// RenderDelegate face.
#ifndef SERVICE_MEDIA_RENDERER_COMPONENT_H_
#define SERVICE_MEDIA_RENDERER_COMPONENT_H_

#include <cstdint>

#include "service/media/capture/capture_observer.h"

namespace media {

class RendererComponent : public CaptureObserver {
 public:
  virtual ~RendererComponent() = default;

  // Starts the render thread; false (logged) when it cannot start.
  virtual bool StartThread() = 0;
  // The preview size, both of its pairs.
  virtual void SetPreviewSize(int32_t width, int32_t height) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RENDERER_COMPONENT_H_
