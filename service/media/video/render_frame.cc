/*
 * Moves each camera picture through OnVideoReceived on the creating thread, OnRenderReceived on
 * the render thread and DeliverPicture back on the creating one. Played pictures start no
 * composition: OnRenderFrame stores the newest one per player key, and the next camera picture
 * draws whatever is stored then. lock_ keeps those two sides apart, and pending_ counts the
 * pictures that wait between the first two steps. StartThread must have succeeded first, as camera
 * pictures are dropped without a running thread.
 */
#include "service/media/video/render_frame.h"

#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "libyuv/planar_functions.h"
#include "service/media/render_delegate.h"
#include "service/media/video/i420_view.h"
#include "service/media/video/played_picture_check.h"
#include "service/media/video/render_layout.h"
#include "service/media/video/render_video_buffer.h"

namespace media {

namespace {

constexpr char kRenderThreadName[] = "Render Frame Thread";
// What the layout fields hold before the first picture.
constexpr gfx::Size kInitialSize(320, 240);

}  // namespace

RenderFrame::RenderFrame(RenderDelegate* delegate)
    : creator_loop_(base::MessageLoopProxy::current()),
      delegate_(delegate),
      render_size_(kInitialSize),
      pre_render_size_(kInitialSize),
      render_thread_(kRenderThreadName, this),
      weak_factory_(this) {
  DCHECK(delegate_);
  weak_this_ = weak_factory_.GetWeakPtr();
}

RenderFrame::~RenderFrame() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Pictures still queued are composed; their deliveries find the renderer gone.
  render_thread_.Stop();
}

bool RenderFrame::StartThread() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (render_thread_.IsRunning()) return true;
  if (!render_thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(ERROR) << "Create Render Frame Thread Failed!";
    return false;
  }
  return true;
}

// These sizes hold only until the next composition, which overwrites both with its own layout.
void RenderFrame::SetPreviewSize(int32_t width, int32_t height) {
  base::AutoLock hold(lock_);
  render_size_ = gfx::Size(width, height);
  pre_render_size_ = gfx::Size(width, height);
}

void RenderFrame::OnVideoInitialized(const VideoCaptureParams& params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  video_params_ = params;
}

void RenderFrame::OnVideoReceived(const VideoCaptureData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The running test comes first, so that a picture dropped for want of a thread takes no slot.
  if (!render_thread_.IsRunning() || !pending_.TryAcquire()) return;
  scoped_refptr<RenderVideoBuffer> buffer(new RenderVideoBuffer(data, video_params_));
  // Unretained holds because the destructor stops the thread and waits for its tasks while the
  // members still exist.
  if (!render_thread_.PostTask(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RenderFrame::OnVideoReceived"),
          base::Bind(&RenderFrame::OnRenderReceived, base::Unretained(this), buffer))) {
    // A task that was not posted never reaches the Release in OnRenderReceived, so its slot goes
    // back here.
    pending_.Release();
  }
}

void RenderFrame::OnAudioInitialized(const AudioParameters& params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (delegate_) delegate_->OnVolume(params.mix_level());
}

void RenderFrame::OnAudioReceived(const AudioCaptureData& data) {
  // Only the newest level counts and no other data is published with it, so relaxed order is
  // enough.
  volume_.store(data.level, std::memory_order_relaxed);
}

void RenderFrame::OnRenderReceived(scoped_refptr<RenderVideoBuffer> buffer) {
  // The slot is given back before composing, so one picture can be in work while two more wait.
  pending_.Release();
  // Held through the whole composition, because the views in `played` point into stored buffers
  // that OnRenderFrame would otherwise overwrite or replace; player threads wait meanwhile.
  base::AutoLock hold(lock_);
  const I420View camera = I420View::OfPackedBuffer(buffer->bytes(), buffer->width(),
                                                    buffer->height());
  if (camera.IsEmpty()) return;

  std::vector<I420View> played;
  played.reserve(played_.size());
  // The map's ascending keys fix the order of the cells, so a stream keeps its place relative to
  // the others.
  for (const auto& [key, entry] : played_) {
    if (!entry.picture) continue;
    played.push_back(I420View::OfTightBuffer(*entry.picture, entry.width, entry.height));
  }
  const RenderLayout layout = ComputeRenderLayout(static_cast<int32_t>(played.size()),
                                                  gfx::Size(camera.width, camera.height));
  render_size_ = layout.render_size;
  pre_render_size_ = layout.cell_size;
  picture_count_ = layout.cells;

  scoped_refptr<Buffer> finished = composer_.Compose(camera, played, layout);
  if (!finished) return;
  const int32_t width = render_size_.width();
  const int32_t height = pre_render_size_.height();
  DCHECK((volume_ >= 0.0) && (volume_ <= 1.0));
  DCHECK(pre_render_size_.height() >= (LevelBar::kReservedHeight + LevelBar::kMaxRenderHeight));
  level_bar_.Draw(finished->data(), width, height, volume_.load(std::memory_order_relaxed));

  composed_.fetch_add(1, std::memory_order_relaxed);
  creator_loop_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RenderFrame::OnRenderReceived"),
      base::Bind(&RenderFrame::DeliverPicture, weak_this_, finished, width, height));
}

void RenderFrame::DeliverPicture(scoped_refptr<Buffer> picture, int32_t width, int32_t height) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The delegate gets a bare pointer; the reference that keeps the bytes is this task's, so it
  // must be done with them on return.
  if (delegate_)
    delegate_->OnRender(picture->data(), static_cast<int32_t>(picture->size()), width, height);
}

void RenderFrame::OnRenderFrame(uint64_t player_key, const RenderPictureDesc& picture) {
  if (!IsUsablePlayedPicture(picture)) return;
  base::AutoLock hold(lock_);
  PlayedPicture& entry = played_[player_key];
  // A new key starts without a buffer and a changed size needs another; otherwise the stored bytes
  // are overwritten in place.
  if (!entry.picture || entry.width != picture.width || entry.height != picture.height) {
    entry.width = picture.width;
    entry.height = picture.height;
    entry.picture = Buffer::Create(I420View::TightSize(picture.width, picture.height));
  }
  const I420View target = I420View::OfTightBuffer(*entry.picture, entry.width, entry.height);
  // Separate strides drop the player's row padding, so 704-byte rows of a 640-wide picture are
  // stored as 640.
  libyuv::I420Copy(picture.y, picture.y_stride, picture.u, picture.u_stride, picture.v,
                   picture.v_stride, target.y, target.y_stride, target.u, target.uv_stride,
                   target.v, target.uv_stride, picture.width, picture.height);
}

void RenderFrame::OnRenderNotify(uint64_t /*player_key*/) {}

void RenderFrame::OnRenderStop(uint64_t player_key) {
  base::AutoLock hold(lock_);
  played_.erase(player_key);
}

scoped_refptr<base::MessageLoopProxy> RenderFrame::render_loop() const {
  return render_thread_.message_loop_proxy();
}

gfx::Size RenderFrame::render_size() const {
  base::AutoLock hold(lock_);
  return render_size_;
}

gfx::Size RenderFrame::pre_render_size() const {
  base::AutoLock hold(lock_);
  return pre_render_size_;
}

const Buffer* RenderFrame::played_picture_for_testing(uint64_t player_key) const {
  base::AutoLock hold(lock_);
  const auto entry = played_.find(player_key);
  // The pointer carries no reference and the lock ends here, so it lasts only until the stream
  // stops or changes size.
  return entry == played_.end() ? nullptr : entry->second.picture.get();
}

void RenderFrame::OnInit(base::ThreadEx* /*thread*/) {}
void RenderFrame::OnCleanUp(base::ThreadEx* /*thread*/) {}

}  // namespace media
