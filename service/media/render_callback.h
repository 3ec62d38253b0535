// How the stream player hands the preview renderer the decoded pictures of the streams it
// plays. Called on the player's delivering threads; the renderer copies what it keeps.
#ifndef SERVICE_MEDIA_RENDER_CALLBACK_H_
#define SERVICE_MEDIA_RENDER_CALLBACK_H_

#include <cstdint>

namespace media {

// One decoded I420 picture as the engine delivers it. The planes belong to the caller and are
// valid only during the call.
struct RenderPictureDesc {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t y_stride = 0;
  int32_t u_stride = 0;
  int32_t v_stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t byte_count = 0;  // width * height * 3 / 2
};

class RenderCallback {
 public:
  // The player key identifies one played stream. It is 64 bits wide because the player hands
  // over an adapter's address, which 32 bits would cut.
  virtual void OnRenderFrame(uint64_t player_key, const RenderPictureDesc& picture) = 0;
  // Kept for the player's one-argument notification; the renderer does nothing with it.
  virtual void OnRenderNotify(uint64_t player_key) = 0;
  virtual void OnRenderStop(uint64_t player_key) = 0;

 protected:
  ~RenderCallback() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RENDER_CALLBACK_H_
