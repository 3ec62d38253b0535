// Opens, runs and closes the sources of one capture start: the camera graph, the microphone
// graph and, on demand, the speaker loopback. It is also their sink: the sink filters and the
// loopback capture call it on their own threads, and it copies each buffer and posts it to
// the thread that made it, where the capture dispatch router takes it. It carries the
// microphone level (with the mute that a level of 0 means) and switches the microphone while
// capturing; a loopback that ran starts again kLoopbackRestartDelay after the switch (after the
// last one, when switches follow each other), by a task on the creating thread, which goes on
// with its other work meanwhile. The CPU its sink faces take on the capture threads is
// measured and logged when capture stops: a look at the process by thread counts that work
// with the device driver's.
//
// A start that fails part-way stops what it started, so no streaming thread goes on posting
// into a start-up that is about to go. What a start posted and the creating thread had not run
// when the capture stopped reaches no router: the next capture never takes this one's formats
// or buffers for its own.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_STARTUP_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_STARTUP_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/bind.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/capture/audio_wasapi_observer.h"
#include "service/media/capture/capture_observer.h"
#include "service/media/capture/capture_sources.h"
#include "service/media/capture/capture_wake_gate.h"
#include "service/media/capture/picture_backlog.h"
#include "service/media/capture/capture_request.h"
#include "service/media/capture_router_component.h"
#include "service/media/capture_startup_component.h"
#include "service/media/filters/audio_sink_observer.h"
#include "service/media/filters/video_sink_observer.h"
#include "service/media/video/picture_buffer_pool.h"

namespace media {

class AudioCapture;
class GraphBuilderImpl;
class VideoCapture;

class CaptureStartup final : public CaptureStartupComponent,
                             public VideoSinkObserver,
                             public AudioWasapiObserver,
                             public AudioSinkObserver {
 public:
  enum State : int32_t { kIdle = 0, kCapturing = 1 };
  static constexpr base::TimeDelta kLoopbackRestartDelay = base::TimeDelta::FromMilliseconds(500);

  // `sources` makes the captures (this class's own makers when null).
  CaptureStartup(std::string video_device, std::string audio_device,
                 std::unique_ptr<CaptureSources> sources = nullptr);
  // Stops capture first.
  ~CaptureStartup() override;
  CaptureStartup(const CaptureStartup&) = delete;
  CaptureStartup& operator=(const CaptureStartup&) = delete;

  // CaptureStartupComponent:
  bool Start(const CaptureRequest& request, CaptureRouterComponent* router) override;
  bool SetVolume(double level) override;
  double GetVolume() override;
  bool SetMicrophoneGain(double gain) override;
  void SetMicrophoneEqualizer(int32_t mode) override;
  void ResetAudioDevice(std::string device_name) override;
  bool StartSpeaker(const AudioParameters& settings) override;
  void StopSpeaker() override;

  // When capturing: stops both graphs (camera first) and the captures, and tells the router.
  void Stop();

  State state() const { return state_; }
  bool muted() const { return muted_.load(std::memory_order_relaxed); }
  bool loopback_running() const { return loopback_capture_ != nullptr; }
  GraphBuilderImpl* video_graph() const { return graph_builder_.get(); }
  GraphBuilderImpl* audio_graph() const { return graph_builder_audio_.get(); }

  // Sink observers, on the capture threads:
  void OnVideoInitialized(const VideoCaptureParams& params) override;
  void OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks time) override;
  void OnAudoInitialized(const AudioParameters& params) override;
  void OnAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                       double level) override;
  void OnWasapiAudoInitialized(const AudioParameters& params) override;
  void OnWasapiAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                             double level) override;

 private:
  // Undoes a start that failed after the captures were made.
  void AbandonStart();
  void StopCaptures();
  // The loopback again, after a microphone switch, with the settings it ran with.
  void RestartSpeaker();
  // Whether the start that posted a task still captures; creating thread only.
  class Capturing : public base::RefCountedThreadSafe<Capturing> {
   public:
    bool on = true;

   private:
    friend class base::RefCountedThreadSafe<Capturing>;
    ~Capturing() = default;
  };
  template <typename Method, typename Argument>
  static void DeliverWhileCapturing(const scoped_refptr<Capturing>& capturing,
                                    CaptureObserver* router, Method method,
                                    const Argument& argument) {
    if (capturing->on) (router->*method)(argument);
  }
  static void DeliverPicture(const scoped_refptr<Capturing>& capturing, CaptureObserver* router,
                             const scoped_refptr<PictureBacklog>& pictures,
                             const VideoCaptureData& record);
  // Posts `method` of the router's capture face with `argument` to the creating thread, where
  // it runs unless the capture stopped meanwhile; the router outlives the start-up and every
  // task it posts.
  // `wake` false queues the task without waking a sleeping creating thread (see
  // CaptureWakeGate).
  template <typename Method, typename Argument>
  void PostToRouter(const tracked_objects::Location& from_here, Method method,
                    const Argument& argument, bool wake = true) {
    CaptureObserver* router = router_.load(std::memory_order_acquire);
    if (!router) return;
    const base::Closure task = base::Bind(&DeliverWhileCapturing<Method, Argument>, capturing_,
                                          router, method, argument);
    if (wake)
      creator_loop_->PostTask(from_here, task);
    else
      creator_loop_->PostTaskWakingIf(from_here, task, kNothingWaits);
  }
  // A copy of the packet for the router: zeros of the same length while muted.
  AudioCaptureData CopyAudio(const uint8_t* data, int32_t length, base::TimeTicks time,
                             double level) const;

  // Adds the calling capture thread's CPU from its construction to its end to the sinks' time
  // and counts one delivery in `deliveries`.
  class SinkTimeScope {
   public:
    SinkTimeScope(CaptureStartup* owner, std::atomic<int64_t>* deliveries);
    ~SinkTimeScope();
    SinkTimeScope(const SinkTimeScope&) = delete;
    SinkTimeScope& operator=(const SinkTimeScope&) = delete;

   private:
    CaptureStartup* const owner_;
    std::atomic<int64_t>* const deliveries_;
    const int64_t started_ns_;
  };

  base::ThreadChecker thread_checker_;
  State state_ = kIdle;
  // Set by Start on the creating thread before any graph runs; read on the capture threads.
  std::atomic<CaptureRouterComponent*> router_{nullptr};
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  std::unique_ptr<GraphBuilderImpl> graph_builder_;
  std::unique_ptr<GraphBuilderImpl> graph_builder_audio_;
  std::string video_device_name_;
  std::string audio_device_name_;
  scoped_refptr<VideoCapture> video_capture_;
  scoped_refptr<AudioCapture> audio_capture_;
  scoped_refptr<AudioCapture> loopback_capture_;
  // Written on the creating thread, read on the capture threads.
  std::atomic<bool> muted_{false};
  // Read by posts that need not wake the creating thread.
  static const std::atomic<bool> kNothingWaits;

  // Of the running start; made anew by each Start, switched off when it stops. Written on the
  // creating thread before the capture threads run.
  scoped_refptr<Capturing> capturing_;
  // The camera's pictures posted and not yet taken by the router, and their copies' storage.
  const scoped_refptr<PictureBacklog> pictures_;
  const scoped_refptr<PictureBufferPool> picture_copies_;
  // Which posts wake the creating thread; used on the capture threads.
  CaptureWakeGate wake_gate_;
  // The sink faces' CPU on the capture threads since the capture started, and what they got.
  // The captures' threads have ended before Stop reads them.
  base::TimeTicks capture_started_;
  std::atomic<int64_t> sink_cpu_ns_{0};
  std::atomic<int64_t> sink_pictures_{0};
  std::atomic<int64_t> sink_audio_packets_{0};
  AudioParameters loopback_settings_;
  CaptureRequest request_;
  const std::unique_ptr<CaptureSources> sources_;
  // Runs RestartSpeaker on the creating thread; stopping the loopback drops its run.
  base::OneShotTimer<CaptureStartup> loopback_restart_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_STARTUP_H_
