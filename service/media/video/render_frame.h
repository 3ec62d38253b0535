// The preview renderer. It takes every processed camera picture from the capture router (on
// the main thread) and the decoded pictures of the played streams (on the player's threads),
// composes them on its "Render Frame Thread" (layout, box scaling, 24-bit bottom-up rows, the
// microphone level bar) and hands each finished picture back to its delegate on the thread
// that made it.
//
// At most two captured pictures wait for the render thread; a newer one is dropped while two
// wait, so a composition that falls behind cannot grow memory. The stream player reaches it
// through its RenderCallback face.
#ifndef SERVICE_MEDIA_VIDEO_RENDER_FRAME_H_
#define SERVICE_MEDIA_VIDEO_RENDER_FRAME_H_

#include <atomic>
#include <cstdint>
#include <map>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread_checker.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/base/buffer.h"
#include "service/media/base/size.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/render_callback.h"
#include "service/media/renderer_component.h"
#include "service/media/video/level_bar.h"
#include "service/media/video/pending_picture_limit.h"
#include "service/media/video/preview_composer.h"

namespace media {

class RenderDelegate;
class RenderVideoBuffer;

class RenderFrame final : public RendererComponent,
                          public RenderCallback,
                          public base::ThreadEx::Delegate {
 public:
  static constexpr int32_t kMaxWaitingPictures = 2;

  // On the thread that will receive the finished pictures. `delegate` must outlive this.
  explicit RenderFrame(RenderDelegate* delegate);
  // Stops the render thread and waits for it before anything else goes.
  ~RenderFrame() override;
  RenderFrame(const RenderFrame&) = delete;
  RenderFrame& operator=(const RenderFrame&) = delete;

  // RendererComponent:
  bool StartThread() override;
  void SetPreviewSize(int32_t width, int32_t height) override;

  // CaptureObserver, on the creating thread:
  void OnVideoInitialized(const VideoCaptureParams& params) override;
  void OnVideoReceived(const VideoCaptureData& data) override;
  void OnAudioInitialized(const AudioParameters& params) override;
  void OnAudioReceived(const AudioCaptureData& data) override;

  // RenderCallback, on the player's threads:
  void OnRenderFrame(uint64_t player_key, const RenderPictureDesc& picture) override;
  void OnRenderNotify(uint64_t player_key) override;
  void OnRenderStop(uint64_t player_key) override;

  // What waited, what was dropped and how many pictures were composed.
  const PendingPictureLimit& pending_pictures() const { return pending_; }
  uint64_t composed_pictures() const { return composed_.load(std::memory_order_relaxed); }
  // The render thread's loop, for work that must run between compositions (tests, benchmark).
  scoped_refptr<base::MessageLoopProxy> render_loop() const;
  // The layout fields as the last picture left them.
  gfx::Size render_size() const;
  gfx::Size pre_render_size() const;
  // The stored picture of a played stream (null when it has none); only for comparing.
  const Buffer* played_picture_for_testing(uint64_t player_key) const;

 private:
  struct PlayedPicture {
    scoped_refptr<Buffer> picture;  // Tightly packed I420 (see I420View::OfTightBuffer).
    int32_t width = 0;
    int32_t height = 0;
  };

  // base::ThreadEx::Delegate: the render thread needs nothing of its own.
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

  // Render thread.
  void OnRenderReceived(scoped_refptr<RenderVideoBuffer> buffer);
  // Creating thread.
  void DeliverPicture(scoped_refptr<Buffer> picture, int32_t width, int32_t height);

  base::ThreadChecker thread_checker_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  RenderDelegate* const delegate_;
  // Creating thread only.
  VideoCaptureParams video_params_;

  // The renderer's lock: the played pictures, the layout fields and the composition.
  mutable base::Lock lock_;
  gfx::Size render_size_;                        // Guarded by lock_.
  gfx::Size pre_render_size_;                    // Guarded by lock_.
  int32_t picture_count_ = 1;                    // Guarded by lock_.
  std::map<uint64_t, PlayedPicture> played_;     // Guarded by lock_; ascending keys.
  PreviewComposer composer_;                     // Guarded by lock_.

  const LevelBar level_bar_;
  // Written on the creating thread, read on the render thread.
  std::atomic<double> volume_{0.0};
  PendingPictureLimit pending_{kMaxWaitingPictures};
  std::atomic<uint64_t> composed_{0};

  base::ThreadEx render_thread_;
  // Made on the creating thread; copied to the render thread into the delivery tasks, which
  // then do nothing once the renderer is gone.
  base::WeakPtr<RenderFrame> weak_this_;
  base::WeakPtrFactory<RenderFrame> weak_factory_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_RENDER_FRAME_H_
