/*
 * Builds the concrete media components and hands each to the caller as a unique_ptr to its
 * abstract interface, so callers need not know the concrete types. The factory keeps no state of
 * its own and does not remember what it made. Dependencies therefore travel as raw pointers
 * through the arguments: an encode context is made before the live or record startup that uses it,
 * and a renderer before its player.
 */
#include "service/media/pipeline_component_factory.h"

#include "service/media/capture/capture_dispatch_router.h"
#include "service/media/capture/capture_startup.h"
#include "service/media/capture_router_component.h"
#include "service/media/capture_startup_component.h"
#include "service/media/encode_context_component.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/live/live_startup.h"
#include "service/media/live_startup_component.h"
#include "service/media/player/media_player.h"
#include "service/media/player_component.h"
#include "service/media/record/record_startup.h"
#include "service/media/record_startup_component.h"
#include "service/media/renderer_component.h"
#include "service/media/video/render_frame.h"

namespace media {

PipelineComponentFactory::PipelineComponentFactory() = default;
PipelineComponentFactory::~PipelineComponentFactory() = default;

std::unique_ptr<CaptureRouterComponent> PipelineComponentFactory::CreateCaptureRouter(
    MediaDelegate* delegate) {
  return std::make_unique<CaptureDispatchRouter>(delegate);
}

std::unique_ptr<RendererComponent> PipelineComponentFactory::CreateRenderer(
    RenderDelegate* delegate) {
  return std::make_unique<RenderFrame>(delegate);
}

std::unique_ptr<EncodeContextComponent> PipelineComponentFactory::CreateEncodeContext() {
  return std::make_unique<EncodeContext>();
}

// A null context, or one of another concrete type, still yields a LiveStartup, built with a null
// EncodeContext pointer; CreateRecordStartup returns null in the same case.
std::unique_ptr<LiveStartupComponent> PipelineComponentFactory::CreateLiveStartup(
    EncodeContextComponent* encode_context, LiveEventHandler* handler) {
  // The context is the one this factory made (or none).
  return std::make_unique<LiveStartup>(dynamic_cast<EncodeContext*>(encode_context), handler);
}

std::unique_ptr<RecordStartupComponent> PipelineComponentFactory::CreateRecordStartup(
    EncodeContextComponent* encode_context) {
  // The recorder joins the observers of the context this factory made (or records nothing).
  auto* context = dynamic_cast<EncodeContext*>(encode_context);
  // dynamic_cast gives null both for a null argument and for a context that is not an
  // EncodeContext, so callers must test the result before using it.
  if (!context)
    return nullptr;
  return std::make_unique<RecordStartup>(context);
}

// The cast is resolved on the actual object at run time. If the renderer is null or does not
// implement RenderCallback, the player is still created, with a null callback.
std::unique_ptr<PlayerComponent> PipelineComponentFactory::CreatePlayer(
    MediaDelegate* delegate, RendererComponent* renderer) {
  // The preview renderer takes the played pictures through its RenderCallback face.
  return std::make_unique<CMediaPlayer>(delegate, dynamic_cast<RenderCallback*>(renderer));
}

// Both strings are forwarded as given, empty ones included.
std::unique_ptr<CaptureStartupComponent> PipelineComponentFactory::CreateCaptureStartup(
    const std::string& video_device, const std::string& audio_device) {
  return std::make_unique<CaptureStartup>(video_device, audio_device);
}

}  // namespace media
