// Makes the media provider's components. Each may answer null: the provider then treats the
// component as absent, as it does before its initialisation, and answers its defaults.
#ifndef SERVICE_MEDIA_MEDIA_COMPONENT_FACTORY_H_
#define SERVICE_MEDIA_MEDIA_COMPONENT_FACTORY_H_

#include <memory>
#include <string>

namespace media {

class CaptureRouterComponent;
class CaptureStartupComponent;
class EncodeContextComponent;
class LiveEventHandler;
class LiveStartupComponent;
class MediaDelegate;
class PlayerComponent;
class RecordStartupComponent;
class RenderDelegate;
class RendererComponent;

class MediaComponentFactory {
 public:
  virtual ~MediaComponentFactory() = default;

  virtual std::unique_ptr<CaptureRouterComponent> CreateCaptureRouter(MediaDelegate* delegate) = 0;
  virtual std::unique_ptr<RendererComponent> CreateRenderer(RenderDelegate* delegate) = 0;
  virtual std::unique_ptr<EncodeContextComponent> CreateEncodeContext() = 0;
  // `encode_context` may be null.
  virtual std::unique_ptr<LiveStartupComponent> CreateLiveStartup(
      EncodeContextComponent* encode_context, LiveEventHandler* handler) = 0;
  virtual std::unique_ptr<RecordStartupComponent> CreateRecordStartup(
      EncodeContextComponent* encode_context) = 0;
  // Decoded pictures of the played streams go to `renderer` (may be null).
  virtual std::unique_ptr<PlayerComponent> CreatePlayer(MediaDelegate* delegate,
                                                        RendererComponent* renderer) = 0;
  virtual std::unique_ptr<CaptureStartupComponent> CreateCaptureStartup(
      const std::string& video_device, const std::string& audio_device) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_MEDIA_COMPONENT_FACTORY_H_
