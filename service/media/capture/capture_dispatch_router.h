// Sits between capture and its consumers, on the main thread. Every captured picture and
// audio packet that the capture start-up posts passes through here: video is (optionally)
// face-smoothed, processed by the video processor and handed to the observers; microphone
// audio gets the queued speaker loopback audio mixed in, is processed by the audio processor
// and handed on. The observers are the preview renderer and the encode context, in the order
// the provider adds them.
//
// Face work (portrait RGB24 pictures only, while face smoothing is on): detection on every
// eighth delivered picture, sharpening of the last face region on every picture; both stop
// while the process's CPU share, measured every 90 delivered pictures, is above 30 %.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_DISPATCH_ROUTER_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_DISPATCH_ROUTER_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "base/observer_list.h"
#include "base/process/process_metrics.h"
#include "base/threading/thread_checker.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/media_params.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/capture/capture_observer.h"
#include "service/media/capture/loopback_queue.h"
#include "service/media/capture_router_component.h"

namespace media {

class AudioProcessor;
class FaceSmoother;
class MediaDelegate;
class VideoProcessor;

class CaptureDispatchRouter final : public CaptureRouterComponent {
 public:
  // Makes the meter of the process's CPU share at every video initialisation.
  using CpuMeterFactory = std::function<std::unique_ptr<base::ProcessMetrics>()>;

  static constexpr int32_t kCpuSampleInterval = 90;   // Delivered pictures.
  static constexpr double kMaxCpuForFaceWork = 30.0;  // Percent.
  static constexpr int32_t kDetectionInterval = 8;    // Delivered pictures.
  static constexpr double kSharpenAmount = 0.65;
  static constexpr double kSharpenThreshold = 0.01;

  // `delegate` (may be null) hears the output size. `profile` is handed to the video
  // processors (the process's local profile unless a test gives another).
  explicit CaptureDispatchRouter(MediaDelegate* delegate,
                                 CpuMeterFactory cpu_meter_factory = DefaultCpuMeterFactory(),
                                 LocalProfile* profile = LocalProfile::GetInstance());
  ~CaptureDispatchRouter() override;
  CaptureDispatchRouter(const CaptureDispatchRouter&) = delete;
  CaptureDispatchRouter& operator=(const CaptureDispatchRouter&) = delete;

  static CpuMeterFactory DefaultCpuMeterFactory();

  // CaptureRouterComponent:
  void AddObserver(CaptureObserver* observer) override;
  void SetMediaParams(const MediaParams& params) override;
  void SetWatermark(const content::LogoParams* watermark) override;
  void SetMixerOn(bool on) override;
  void SetFaceSmoothing(bool on) override;
  void ClearLoopbackQueue() override;
  bool SetProcessorMixGain(double level) override;
  bool SetProcessorGain(double gain) override;

  // What capture hands in (CaptureObserver), as tasks on this thread:
  void OnCaptureStarted() override;
  void OnCaptureStopped() override;
  void OnVideoInitialized(const VideoCaptureParams& capture_format) override;
  void OnVideoReceived(const VideoCaptureData& data) override;
  void OnAudioInitialized(const AudioParameters& capture_format) override;
  void OnAudioReceived(const AudioCaptureData& data) override;
  void OnWasapiAudioInitialized(const AudioParameters& loopback_format) override;
  void OnWasapiAudioReceived(const AudioCaptureData& data) override;

  // The video processor's output size; a missing processor fails a check and gives 0 x 0.
  void GetOutputSize(int32_t* width, int32_t* height) const;

  bool face_smoothing_on() const { return face_smoothing_on_; }
  bool face_detection_allowed() const { return face_detection_allowed_; }
  bool has_audio_processor() const { return audio_processor_ != nullptr; }
  bool has_video_processor() const { return video_processor_ != nullptr; }
  const LoopbackQueue& loopback_queue() const { return loopback_queue_; }

 private:
  // Steps 4 to 6 of a picture: the CPU gate, face detection and sharpening, in place.
  void SmoothFace(const VideoCaptureData& data, int32_t width, int32_t height);
  // Gives the audio processor the loopback format, once per processor.
  void ApplyLoopbackFormat();

  base::ThreadChecker thread_checker_;
  ObserverList<CaptureObserver> observers_;
  MediaParams media_params_;
  const content::LogoParams* watermark_ = nullptr;
  std::unique_ptr<VideoProcessor> video_processor_;
  std::unique_ptr<AudioProcessor> audio_processor_;
  MediaDelegate* const delegate_;
  AudioParameters loopback_format_;
  bool mixer_on_ = false;
  bool loopback_format_applied_ = false;
  LoopbackQueue loopback_queue_;
  const CpuMeterFactory cpu_meter_factory_;
  std::unique_ptr<base::ProcessMetrics> cpu_meter_;
  std::unique_ptr<FaceSmoother> face_smoother_;
  LocalProfile* const profile_;
  // The camera's own format, as the sink announced it.
  VideoCaptureParams capture_format_;
  int32_t delivered_pictures_ = 0;
  int32_t face_x0_ = 0;
  int32_t face_x1_ = 0;
  int32_t face_y0_ = 0;
  int32_t face_y1_ = 0;
  bool face_detection_allowed_ = true;
  bool face_smoothing_on_ = true;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_DISPATCH_ROUTER_H_
