/*
 * Runs the camera and microphone graphs and the speaker loopback, and carries what they deliver
 * from the capture threads to the router on the creating thread. Start makes and initializes both
 * captures, pauses both graphs and then runs them; Stop ends them before it reads the totals. The
 * sink methods copy each buffer and post it with the flag of the start it belongs to, and the
 * posted task looks at that flag before it calls the router. The router pointer, the mute and the
 * counters are atomics because both sides use them.
 */
#include "service/media/capture/capture_startup.h"

#include <time.h>

#include <cstring>
#include <iomanip>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/capture/audio_capture.h"
#include "service/media/capture/capture_sources.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/capture/video_capture.h"
#include "service/media/capture_router_component.h"

namespace media {

namespace {

// The router converts a picture soon after it came; the backlog lets a few more wait.
constexpr size_t kIdlePictureCopies = 3;

// A negative length counts as empty: cast directly, -1 would become 4294967295 bytes to copy.
uint32_t ByteCount(int32_t length) { return length > 0 ? static_cast<uint32_t>(length) : 0; }

int64_t ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // The seconds are widened to 64 bits before the multiplication, so 2 s and 5 ns give 2000000005
  // even where time_t has 32 bits.
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

// static
void CaptureStartup::DeliverPicture(const scoped_refptr<Capturing>& capturing,
                                    CaptureObserver* router,
                                    const scoped_refptr<PictureBacklog>& pictures,
                                    const VideoCaptureData& record) {
  // The place in the backlog is given back even when the capture has stopped. The backlog serves
  // every start of this object, so places kept by dropped tasks would be lost to the next capture.
  pictures->Taken();
  if (capturing->on) router->OnVideoReceived(record);
}

// The clock is that of the calling thread, so a scope must begin and end on the same thread.
CaptureStartup::SinkTimeScope::SinkTimeScope(CaptureStartup* owner,
                                             std::atomic<int64_t>* deliveries)
    : owner_(owner), deliveries_(deliveries), started_ns_(ThreadCpuNanoseconds()) {}

// Runs on early returns too, so a picture that the backlog turns away still counts as a delivery.
CaptureStartup::SinkTimeScope::~SinkTimeScope() {
  owner_->sink_cpu_ns_.fetch_add(ThreadCpuNanoseconds() - started_ns_, std::memory_order_relaxed);
  deliveries_->fetch_add(1, std::memory_order_relaxed);
}

const std::atomic<bool> CaptureStartup::kNothingWaits{false};

// When a graph fails to initialize, the constructor returns early and the object stays usable but
// cannot capture: Start looks at both builders and their graphs and returns false.
CaptureStartup::CaptureStartup(std::string video_device, std::string audio_device,
                               std::unique_ptr<CaptureSources> sources)
    : creator_loop_(base::MessageLoopProxy::current()),
      pictures_(new PictureBacklog()),
      picture_copies_(new PictureBufferPool(kIdlePictureCopies)),
      sources_(sources ? std::move(sources) : std::make_unique<CaptureSources>()) {
  DCHECK(creator_loop_.get());
  graph_builder_ = std::make_unique<GraphBuilderImpl>();
  if (!graph_builder_->Initialize()) return;
  graph_builder_audio_ = std::make_unique<GraphBuilderImpl>();
  if (!graph_builder_audio_->Initialize()) return;
  video_device_name_ = std::move(video_device);
  audio_device_name_ = std::move(audio_device);
}

// Stop does nothing unless capturing, while StartSpeaker works in any state, so the loopback and
// its timer need their own stop here.
CaptureStartup::~CaptureStartup() {
  DCHECK(thread_checker_.CalledOnValidThread());
  Stop();
  // A loopback or captures left by a start that never ran.
  StopSpeaker();
  StopCaptures();
}

bool CaptureStartup::Start(const CaptureRequest& request, CaptureRouterComponent* router) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (state_ != kIdle) return false;
  request_ = request;
  // A new flag, not the old one switched on again: tasks of an earlier start may still be queued
  // with the old flag, and must go on finding it off.
  capturing_ = new Capturing();
  // Stored before the graphs run, as the sink methods drop everything while the router is null.
  router_.store(router, std::memory_order_release);
  if (!graph_builder_ || !graph_builder_audio_ || !graph_builder_->graph_builder() ||
      !graph_builder_audio_->graph_builder()) {
    LOG(INFO) << "Failed to capture video device.";
    return false;
  }
  video_capture_ =
      sources_->CreateCamera(graph_builder_.get(), video_device_name_, request.video, this);
  audio_capture_ = sources_->CreateMicrophone(graph_builder_audio_.get(), audio_device_name_,
                                              request.audio, this);
  if (!video_capture_->Initialize()) {
    LOG(INFO) << "Failed to capture video device.";
    AbandonStart();
    return false;
  }
  if (!audio_capture_->Initialize()) {
    LOG(INFO) << "Failed to capture audio device.";
    AbandonStart();
    return false;
  }
  // Both graphs must pause before either runs, so a device that refuses is found before capture
  // begins.
  if (FAILED(graph_builder_->Pause()) || FAILED(graph_builder_audio_->Pause())) {
    LOG(INFO) << "Failed to Pause the Capture device. Is it already occupied?";
    AbandonStart();
    return false;
  }
  capture_started_ = base::TimeTicks::Now();
  // Stop divides this by 1e6 for its log: 12345678 ns is printed as 12.3 ms.
  sink_cpu_ns_ = 0;
  sink_pictures_ = 0;
  sink_audio_packets_ = 0;
  if (FAILED(graph_builder_->Run()) || FAILED(graph_builder_audio_->Run())) {
    LOG(INFO) << "Failed to start the Capture device.";
    AbandonStart();
    return false;
  }
  state_ = kCapturing;
  // Called directly, not posted. What the sinks have posted by now waits until this thread is back
  // in its loop, so the router hears of the start before it gets formats or buffers.
  if (router) router->OnCaptureStarted();
  return true;
}

// Switching the flag off first discards what the sinks had already posted. state_ is still kIdle
// here, so Start may be called again, and the router gets no stop call for a start it was never
// told of.
void CaptureStartup::AbandonStart() {
  capturing_->on = false;
  graph_builder_->Stop();
  graph_builder_audio_->Stop();
  StopCaptures();
}

// Each reference is cleared once its capture is stopped, so a repeated call, as from the
// destructor after Stop, does nothing.
void CaptureStartup::StopCaptures() {
  if (video_capture_) {
    video_capture_->Stop();
    video_capture_ = nullptr;
  }
  if (audio_capture_) {
    audio_capture_->Stop();
    audio_capture_ = nullptr;
  }
}

// The flag goes off first, so tasks still in the queue reach no router. The graphs, captures and
// loopback must all have stopped before the counters are read, or a sink could still be adding to
// them.
void CaptureStartup::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (state_ != kCapturing) return;
  capturing_->on = false;
  graph_builder_->Stop();
  graph_builder_audio_->Stop();
  StopCaptures();
  StopSpeaker();
  state_ = kIdle;
  if (pictures_->dropped() > 0)
    LOG(INFO) << "Capture stopped: " << pictures_->dropped()
              << " camera pictures were dropped while the main thread was behind";
  // The threads that ran the sink faces have ended by now.
  LOG(INFO) << std::fixed << std::setprecision(1)
            << "Capture stopped: the sinks took " << sink_cpu_ns_.load() / 1e6
            << " ms of CPU on the capture threads over "
            << (base::TimeTicks::Now() - capture_started_).InSecondsF() << " s ("
            << sink_pictures_.load() << " pictures, " << sink_audio_packets_.load()
            << " audio packets)";
  // Comes last, when state_ is already kIdle and the captures are released, so the router sees a
  // finished stop.
  if (CaptureRouterComponent* router = router_.load(std::memory_order_acquire))
    router->OnCaptureStopped();
}

// Replaces a running loopback and cancels a waiting restart, so at most one loopback exists.
bool CaptureStartup::StartSpeaker(const AudioParameters& settings) {
  DCHECK(thread_checker_.CalledOnValidThread());
  StopSpeaker();
  // Kept for RestartSpeaker, which passes this very field as `settings`. StopSpeaker must
  // therefore not clear it, or the restart would lose its format.
  loopback_settings_ = settings;
  loopback_capture_ = sources_->CreateLoopback(settings, this);
  if (!loopback_capture_ || !loopback_capture_->Initialize()) {
    LOG(INFO) << "Failed to capture speaker device.";
    // Cleared so that loopback_running() is false and a later microphone switch does not try to
    // bring back a loopback that never ran.
    loopback_capture_ = nullptr;
    return false;
  }
  return true;
}

void CaptureStartup::StopSpeaker() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A loopback that waits to start again after a microphone switch is stopped as well.
  loopback_restart_.Stop();
  // During the wait after a microphone switch there is no capture, only the timer, which is why
  // the timer is stopped before this return.
  if (!loopback_capture_) return;
  loopback_capture_->Stop();
  loopback_capture_ = nullptr;
}

void CaptureStartup::RestartSpeaker() {
  DCHECK(thread_checker_.CalledOnValidThread());
  StartSpeaker(loopback_settings_);
}

// Rebuilds only the microphone side; the camera graph runs on. Outside capture the call is ignored
// and the new name is not kept.
void CaptureStartup::ResetAudioDevice(std::string device_name) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (state_ != kCapturing) return;
  DCHECK(graph_builder_audio_.get());
  // A switch during the wait of the one before keeps that loopback coming.
  const bool loopback_ran = loopback_capture_ != nullptr || loopback_restart_.IsRunning();
  // Clears both the capture and the timer that loopback_ran was read from, so it has to come after
  // that reading.
  StopSpeaker();
  graph_builder_audio_->Stop();
  if (audio_capture_) {
    audio_capture_->Stop();
    audio_capture_ = nullptr;
  }
  audio_device_name_ = std::move(device_name);
  // Uses the audio settings given to Start, so the new device is asked for the same format as the
  // old one. A mute also outlasts the switch, as muted_ is not touched.
  audio_capture_ = sources_->CreateMicrophone(graph_builder_audio_.get(), audio_device_name_,
                                              request_.audio, this);
  if (!audio_capture_->Initialize()) LOG(INFO) << "Failed to Reset capture audio device.";
  graph_builder_audio_->Run();
  // The loopback waits before it starts again; the creating thread goes on meanwhile (the
  // pictures and sound of the live pass through it).
  if (loopback_ran) {
    // With switches at 0 ms and 300 ms, the second cancels the first timer and the loopback
    // returns at 800 ms, not at 500 ms.
    loopback_restart_.Start(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::ResetAudioDevice"),
        kLoopbackRestartDelay, this, &CaptureStartup::RestartSpeaker);
  }
}

// The mute follows the level even when the device refuses it: 0.0 makes CopyAudio send zeros
// whatever the mixer does, while 0.01 does not. The result tells only whether the mixer took the
// level.
bool CaptureStartup::SetVolume(double level) {
  DCHECK(thread_checker_.CalledOnValidThread());
  DCHECK(state_ == kCapturing);
  const bool result = audio_capture_ && audio_capture_->SetMixLevel(level);
  muted_.store(level <= 0.0, std::memory_order_relaxed);
  return result;
}

double CaptureStartup::GetVolume() {
  DCHECK(thread_checker_.CalledOnValidThread());
  DCHECK(state_ == kCapturing);
  return audio_capture_ ? audio_capture_->GetMixLevel() : 0.0;
}

// Reaches only the present microphone capture; nothing is stored here for a later one, and without
// a capture the result is false.
bool CaptureStartup::SetMicrophoneGain(double gain) {
  DCHECK(thread_checker_.CalledOnValidThread());
  return audio_capture_ && audio_capture_->SetGain(gain);
}

void CaptureStartup::SetMicrophoneEqualizer(int32_t mode) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (audio_capture_) audio_capture_->SetEqualizer(mode);
}

// The format goes through the same queue as the pictures, so it reaches the router ahead of those
// posted after it.
void CaptureStartup::OnVideoInitialized(const VideoCaptureParams& params) {
  PostToRouter(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnVideoInitialized"),
               &CaptureObserver::OnVideoInitialized, params);
}

void CaptureStartup::OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks time) {
  const SinkTimeScope timed(this, &sink_pictures_);
  CaptureObserver* router = router_.load(std::memory_order_acquire);
  // The router is checked first: a place taken without a task to follow would never be given back
  // by DeliverPicture.
  if (!router || !pictures_->TryAdd()) return;
  VideoCaptureData record;
  // The task runs after this call has returned, so it needs its own copy of the sink's buffer.
  record.data = picture_copies_->CopyFrom(data, ByteCount(length));
  record.timestamp = time.ToInternalValue();
  // Tells the gate that this post wakes the creating thread, which SoundWakes can take into
  // account for the sound that follows.
  wake_gate_.NoteWake(base::TimeTicks::Now());
  // The task holds references to the flag and the backlog and calls a static method, so it does
  // not depend on this object still being there.
  creator_loop_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnVideoReceived"),
      base::Bind(&CaptureStartup::DeliverPicture, capturing_, router, pictures_, record));
}

void CaptureStartup::OnAudoInitialized(const AudioParameters& params) {
  PostToRouter(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnAudoInitialized"),
               &CaptureObserver::OnAudioInitialized, params);
}

// Muting clears the bytes after the copy, so a packet of 960 bytes stays 960 bytes long and keeps
// its time. The level is passed on unchanged.
AudioCaptureData CaptureStartup::CopyAudio(const uint8_t* data, int32_t length,
                                           base::TimeTicks time, double level) const {
  AudioCaptureData record;
  record.data = Buffer::CopyFromAligned(data, ByteCount(length));
  if (muted_.load(std::memory_order_relaxed) && record.data->data())
    std::memset(record.data->data(), 0, record.data->size());
  record.timestamp = time.ToInternalValue();
  record.level = level;
  return record;
}

// When the gate answers false, the packet is queued all the same and runs once something else
// wakes the creating thread.
void CaptureStartup::OnAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                                     double level) {
  const SinkTimeScope timed(this, &sink_audio_packets_);
  PostToRouter(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnAudioReceived"),
               &CaptureObserver::OnAudioReceived, CopyAudio(data, length, time, level),
               wake_gate_.SoundWakes(base::TimeTicks::Now()));
}

void CaptureStartup::OnWasapiAudoInitialized(const AudioParameters& params) {
  PostToRouter(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnWasapiAudoInitialized"),
               &CaptureObserver::OnWasapiAudioInitialized, params);
}

void CaptureStartup::OnWasapiAudioReceived(const uint8_t* data, int32_t length,
                                           base::TimeTicks time, double level) {
  // Shares its counter with the microphone, so the audio packets in the stop log are the sum of
  // both sources.
  const SinkTimeScope timed(this, &sink_audio_packets_);
  // The router only queues loopback sound for the next microphone packet, which is posted
  // after it: the loopback never needs to wake the creating thread by itself.
  PostToRouter(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::CaptureStartup::OnWasapiAudioReceived"),
               &CaptureObserver::OnWasapiAudioReceived, CopyAudio(data, length, time, level),
               false);
}

}  // namespace media
