/*
 * Processors live from a format announcement to the stop: OnVideoInitialized and
 * OnAudioInitialized build them from the stored parameters, OnCaptureStopped destroys them, and
 * media arriving outside that span is dropped. A picture is changed in place by SmoothFace, then
 * converted by the video processor, and counted only once delivered; that count paces both the CPU
 * measurement and the face detection. Loopback packets are converted and queued as they come, and
 * a microphone packet takes one from the queue, if there is one, before its own processing.
 */
#include "service/media/capture/capture_dispatch_router.h"

#include <utility>

#include "base/logging.h"
#include "service/media/audio/audio_processor.h"
#include "service/media/capture/loopback_mix.h"
#include "service/media/media_delegate.h"
#include "service/media/video/face_smoother.h"
#include "service/media/video/video_processor.h"

namespace media {

namespace {

// The byte count alone does not settle the format: a 720 x 480 YUY2 picture has 691200 bytes, as
// many as a 360 x 640 RGB24 one. The 64-bit product cannot overflow for large sizes.
bool IsRgb24OfSize(const VideoCaptureParams& format, const VideoCaptureData& data, int32_t width,
                   int32_t height) {
  return format.pixel_format == PIXEL_FORMAT_RGB24 && format.width == width &&
         format.height == height && data.data && data.data->data() &&
         static_cast<int64_t>(data.data->size()) == int64_t{width} * height * 3;
}

}  // namespace

CaptureDispatchRouter::CpuMeterFactory CaptureDispatchRouter::DefaultCpuMeterFactory() {
  return [] { return base::ProcessMetrics::CreateCurrentProcessMetrics(); };
}

CaptureDispatchRouter::CaptureDispatchRouter(MediaDelegate* delegate,
                                             CpuMeterFactory cpu_meter_factory,
                                             LocalProfile* profile)
    : delegate_(delegate), cpu_meter_factory_(std::move(cpu_meter_factory)), profile_(profile) {}

// Defined here because unique_ptr needs the complete processor and smoother types to destroy them,
// and the header only forward-declares those.
CaptureDispatchRouter::~CaptureDispatchRouter() = default;

void CaptureDispatchRouter::AddObserver(CaptureObserver* observer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  observers_.AddObserver(observer);
}

// Read when a processor is built, so a change does not reach a running one.
void CaptureDispatchRouter::SetMediaParams(const MediaParams& params) { media_params_ = params; }

// Keeps the pointer, not a copy: the object must stay alive as long as a later OnVideoInitialized
// may hand it to a processor.
void CaptureDispatchRouter::SetWatermark(const content::LogoParams* watermark) {
  watermark_ = watermark;
}

void CaptureDispatchRouter::SetMixerOn(bool on) { mixer_on_ = on; }

void CaptureDispatchRouter::SetFaceSmoothing(bool on) { face_smoothing_on_ = on; }

void CaptureDispatchRouter::ClearLoopbackQueue() { loopback_queue_.Clear(); }

// The level is not remembered here: after false, the caller must set it again once a processor
// exists.
bool CaptureDispatchRouter::SetProcessorMixGain(double level) {
  if (!audio_processor_) return false;
  audio_processor_->SetMixGain(level);
  return true;
}

bool CaptureDispatchRouter::SetProcessorGain(double gain) {
  if (!audio_processor_) return false;
  audio_processor_->SetGain(gain);
  return true;
}

void CaptureDispatchRouter::OnCaptureStarted() {
  DCHECK(thread_checker_.CalledOnValidThread());
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnCaptureStarted());
}

void CaptureDispatchRouter::OnCaptureStopped() {
  DCHECK(thread_checker_.CalledOnValidThread());
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnCaptureStopped());
  video_processor_.reset();
  audio_processor_.reset();
  // The next capture's processor must get the loopback format of its own capture.
  loopback_format_applied_ = false;
}

void CaptureDispatchRouter::OnVideoInitialized(const VideoCaptureParams& capture_format) {
  DCHECK(thread_checker_.CalledOnValidThread());
  cpu_meter_.reset();
  cpu_meter_ = cpu_meter_factory_ ? cpu_meter_factory_() : nullptr;
  // The reset destroys the old processor before the new one is built; assignment alone would have
  // both alive at once.
  video_processor_.reset();
  video_processor_ = std::make_unique<VideoProcessor>(media_params_, capture_format, profile_);
  face_smoother_.reset();
  face_smoother_ = std::make_unique<FaceSmoother>();
  capture_format_ = capture_format;
  face_detection_allowed_ = true;
  // Zero makes the first picture due for both a CPU measurement and a detection. Clearing the
  // region keeps a face found in the previous capture from being sharpened in this one.
  delivered_pictures_ = 0;
  face_x0_ = face_x1_ = face_y0_ = face_y1_ = 0;

  const VideoCaptureParams output = video_processor_->GetOutputFormat();
  if (delegate_) delegate_->OnDeviceResult(output.width, output.height);
  video_processor_->SetWatermark(watermark_);
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnVideoInitialized(output));
}

void CaptureDispatchRouter::OnVideoReceived(const VideoCaptureData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!video_processor_) return;
  const VideoCaptureParams output = video_processor_->GetOutputFormat();
  // Face smoothing is for portrait pictures: a landscape one switches it off until the
  // provider switches it on again.
  if (output.width > output.height) face_smoothing_on_ = false;
  SmoothFace(data, output.width, output.height);

  const VideoCaptureData processed = video_processor_->ProcessFrame(data);
  // A picture the processor's gate dropped reaches nobody and does not count.
  if (!processed.data || processed.data->size() == 0) return;
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnVideoReceived(processed));
  // A dropped picture leaves the count alone, so if the picture at count 8 is dropped, the next
  // one is due for detection again.
  ++delivered_pictures_;
}

void CaptureDispatchRouter::SmoothFace(const VideoCaptureData& data, int32_t width,
                                       int32_t height) {
  if (!face_smoothing_on_) return;
  if (delivered_pictures_ % kCpuSampleInterval == 0 && cpu_meter_) {
    const double usage = cpu_meter_->GetCPUUsage();
    // Exactly 30 still allows face work. Readings of 0, 45 and 30 at counts 0, 90 and 180 let it
    // run for pictures 0 to 89, stop it for 90 to 179 and resume it at 180.
    face_detection_allowed_ = !(usage > kMaxCpuForFaceWork);
    if (!face_detection_allowed_) LOG(INFO) << "CaptureDispatchRouter::GetCPUUsage:" << usage;
  }
  // The region is found and filtered in the camera's own RGB24 rows, so the camera must
  // deliver RGB24 at exactly the output size; other formats only look alike by byte count.
  if (!face_detection_allowed_ || !face_smoother_ ||
      !IsRgb24OfSize(capture_format_, data, width, height))
    return;
  uint8_t* rgb = data.data->data();
  FaceBlocks blocks;
  // When no face is found the old region stays, and the sharpening below goes on with it until a
  // later detection succeeds.
  if (delivered_pictures_ % kDetectionInterval == 0 &&
      face_smoother_->DetectFace(rgb, width, height, &blocks)) {
    // With blocks of 16 and a height of 640, columns 5 to 16 give x 80 to 256, and rows 9 to 24
    // give y 640 - 384 = 256 to 640 - 144 = 496. The flip is why the last row yields the lower
    // bound.
    const int block = FaceSmoother::kBlockSize;
    face_x0_ = block * blocks.first_column;
    face_x1_ = block * blocks.last_column;
    // Blocks count from the top of the upright picture; the rows are stored bottom-up.
    face_y0_ = height - block * blocks.last_row;
    face_y1_ = height - block * blocks.first_row;
  }
  face_smoother_->SharpenRegion(rgb, width, height, face_x0_, face_x1_, face_y0_, face_y1_,
                                kSharpenAmount, kSharpenThreshold);
}

void CaptureDispatchRouter::OnAudioInitialized(const AudioParameters& capture_format) {
  DCHECK(thread_checker_.CalledOnValidThread());
  audio_processor_.reset();
  audio_processor_ = std::make_unique<AudioProcessor>(media_params_, capture_format);
  // A new processor has not had the loopback format yet.
  loopback_format_applied_ = false;
  const AudioParameters output = audio_processor_->output_format();
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnAudioInitialized(output));
}

void CaptureDispatchRouter::OnWasapiAudioInitialized(const AudioParameters& loopback_format) {
  DCHECK(thread_checker_.CalledOnValidThread());
  loopback_format_ = loopback_format;
  if (!audio_processor_) return;
  ApplyLoopbackFormat();
  loopback_queue_.Clear();
}

void CaptureDispatchRouter::ApplyLoopbackFormat() {
  audio_processor_->SetLoopbackFormat(loopback_format_);
  loopback_format_applied_ = true;
}

void CaptureDispatchRouter::OnWasapiAudioReceived(const AudioCaptureData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!mixer_on_ || !audio_processor_) return;
  // Covers a loopback format that was announced before this processor existed and could only be
  // stored then.
  if (!loopback_format_applied_) ApplyLoopbackFormat();
  const AudioCaptureData converted = audio_processor_->ProcessLoopback(data);
  // A format the processor cannot convert gives nothing to mix.
  if (converted.data && converted.data->size() > 0) loopback_queue_.Push(converted.data);
}

void CaptureDispatchRouter::OnAudioReceived(const AudioCaptureData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!audio_processor_) return;
  if (!loopback_queue_.empty() && data.data) {
    // The buffer leaves the queue whether or not it gets mixed, and whatever it holds beyond the
    // microphone packet's length is not used.
    const scoped_refptr<Buffer> loopback = loopback_queue_.TakeForMix();
    if (data.data->size() > loopback->size()) {
      LOG(INFO) << "CaptureDispatchRouter::Mixer Error:" << loopback->size();
    } else {
      // Samples are 16 bits wide, so 1920 bytes make 960 samples, both stereo channels counted.
      MixLoopbackInto(data.data->data(), loopback->data(), data.data->size() / 2);
    }
  }
  const AudioCaptureData processed = audio_processor_->ProcessMicrophone(data);
  FOR_EACH_OBSERVER(CaptureObserver, observers_, OnAudioReceived(processed));
}

// Meaningful only between OnVideoInitialized and OnCaptureStopped, while a video processor exists.
void CaptureDispatchRouter::GetOutputSize(int32_t* width, int32_t* height) const {
  DCHECK(video_processor_.get());
  const VideoCaptureParams output =
      video_processor_ ? video_processor_->GetOutputFormat() : VideoCaptureParams();
  *width = output.width;
  *height = output.height;
}

}  // namespace media
