// The speaker loopback capture: what the computer plays, from the default render endpoint in
// shared-mode loopback (Core Audio), as 16-bit PCM, handed to an observer from a capture
// thread of its own, each packet with the time of its first sample (its sample count kept on
// the capture clock, AudioCaptureClock). The stream's device position (the frames it captured
// before a packet) tells the sound the stream lost before a packet, and a stream opened anew
// follows a gap of its own. When the endpoint cannot be opened, or capture fails
// later (the device goes or changes), a reopen thread tries again every 3 seconds until it
// succeeds or the capture is stopped. The level, gain and equalizer operations do nothing.
//
// Threads: the creating thread (Create, Initialize, Stop, destruction), the capture thread
// (draining and the observer calls) and the reopen thread. Each of the last two starts the
// other when it hands over; both check, under one lock, that no stop has begun before they
// do, and Stop joins every thread there is, so none outlives it.
#ifndef SERVICE_MEDIA_CAPTURE_WASAPI_CAPTURE_H_
#define SERVICE_MEDIA_CAPTURE_WASAPI_CAPTURE_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/core_audio_interfaces.h"
#include "service/media/base/audio_capture_clock.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/capture/audio_capture.h"
#include "service/media/capture/audio_wasapi_observer.h"

namespace media {

class CWasapiCapture : public AudioCapture {
 public:
  // Makes an unnamed event (manual- or auto-reset, not signalled); null when it cannot.
  using EventFactory = HANDLE (*)(bool manual_reset);

  // Null, with `failure` set to "Could not create stop signal" or "Could not create receive
  // signal", when an event cannot be made. `observer` must outlive the capture.
  static scoped_refptr<CWasapiCapture> Create(const AudioParameters& settings,
                                              AudioWasapiObserver* observer,
                                              std::string* failure = nullptr,
                                              EventFactory make_event = &CreateUnnamedEvent);

  static HANDLE CreateUnnamedEvent(bool manual_reset);

  // Starts capture now when it can, else starts retrying. Always true.
  bool Initialize() override;
  // Ends capture and retrying; only destruction may follow.
  void Stop() override;
  bool SetMixLevel(double level) override;
  double GetMixLevel() override;
  bool SetGain(double gain) override;
  void SetEqualizer(int mode) override;

 protected:
  CWasapiCapture(const AudioParameters& settings, AudioWasapiObserver* observer,
                 HANDLE stop_event, HANDLE packet_event);
  ~CWasapiCapture() override;

  // Called by Stop once the stop is signalled and no thread can start another any more,
  // before Stop waits for them.
  virtual void OnStopSignalled() {}

 private:
  // One attempt to open the endpoint and start capturing; whether capture runs.
  bool TryStart();
  // Each step answers false with the reason in `failure` (kept, not shown); no default
  // endpoint fails quietly.
  bool Open(const char** failure);
  bool InitializeClient(const char** failure);
  bool PrepareSilentRender(const char** failure);
  bool StartCapture(const char** failure);

  void CaptureThread();
  // False when a packet call failed (the device went).
  bool DrainPackets();
  void ReportFormatIfNew(UINT32 frames);
  // The time of a packet of `frames`, `bytes` long, at the stream's device `position`.
  base::TimeTicks StampPacket(UINT32 frames, int64_t bytes, UINT64 position);
  // From a failing capture thread: hands over to a new reopen thread unless Stop began.
  void HandOverToReopenThread();
  void ReopenThread();

  com::ScopedComPtr<IMMDevice> device_;
  com::ScopedComPtr<IAudioClient> audio_client_;
  com::ScopedComPtr<IAudioCaptureClient> capture_client_;
  com::ScopedComPtr<IAudioRenderClient> render_client_;
  // The COM references and the format fields are used by one thread at a time: the opener
  // (the creating or the reopen thread) until it starts the capture thread, then the capture
  // thread, which stops using them before it starts a reopen thread.

  std::mutex thread_lock_;
  bool stopping_ = false;       // guarded by thread_lock_
  std::thread reopen_thread_;   // guarded by thread_lock_
  std::thread capture_thread_;  // guarded by thread_lock_
  std::atomic<bool> reopen_running_{false};
  std::atomic<bool> capture_running_{false};

  const HANDLE stop_event_;    // manual-reset
  const HANDLE packet_event_;  // auto-reset, signalled by Core Audio

  int sample_rate_ = 0;  // as opened
  int channels_ = 0;
  AudioParameters settings_;  // becomes the reported format
  AudioWasapiObserver* const observer_;
  // What was reported last (0: nothing yet); the capture threads'.
  int reported_sample_rate_ = 0;
  int reported_channels_ = 0;
  // The packets' times, on the clock of their sample count; the capture threads'.
  AudioCaptureClock clock_;
  // The device position the next packet of the stream follows on from, and whether the stream
  // was opened since the last packet (its positions start again). The opener sets it before
  // the capture thread starts; then it is the capture thread's.
  UINT64 next_position_ = 0;
  bool stream_opened_ = false;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_WASAPI_CAPTURE_H_
