#include "service/media/capture/wasapi_capture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "base/logging.h"
#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/task_memory.h"
#include "platform/winstub/sync_api.h"
#include "service/media/capture/device_audio_format.h"
#include "service/media/capture/loopback_format.h"

namespace media {

namespace {

// Both streams ask for 5 seconds of buffer.
constexpr REFERENCE_TIME kBufferDuration = 50000000;
// The capture thread wakes at least this often, packets or not.
constexpr DWORD kCaptureWaitMs = 10;
constexpr DWORD kReopenWaitMs = 3000;

struct TaskMemoryDeleter {
  void operator()(void* block) const { CoTaskMemFree(block); }
};
using ScopedMixFormat = std::unique_ptr<WAVEFORMATEX, TaskMemoryDeleter>;

// Fails the step with `reason` when `hr` failed.
bool Check(HRESULT hr, const char* reason, const char** failure) {
  if (SUCCEEDED(hr)) return true;
  *failure = reason;
  return false;
}

}  // namespace

HANDLE CWasapiCapture::CreateUnnamedEvent(bool manual_reset) {
  return CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr);
}

scoped_refptr<CWasapiCapture> CWasapiCapture::Create(const AudioParameters& settings,
                                                     AudioWasapiObserver* observer,
                                                     std::string* failure,
                                                     EventFactory make_event) {
  HANDLE stop_event = make_event(true);
  if (!stop_event) {
    if (failure) *failure = "Could not create stop signal";
    return nullptr;
  }
  HANDLE packet_event = make_event(false);
  if (!packet_event) {
    CloseHandle(stop_event);
    if (failure) *failure = "Could not create receive signal";
    return nullptr;
  }
  return scoped_refptr<CWasapiCapture>(
      new CWasapiCapture(settings, observer, stop_event, packet_event));
}

CWasapiCapture::CWasapiCapture(const AudioParameters& settings, AudioWasapiObserver* observer,
                               HANDLE stop_event, HANDLE packet_event)
    : stop_event_(stop_event),
      packet_event_(packet_event),
      settings_(settings),
      observer_(observer) {}

CWasapiCapture::~CWasapiCapture() {
  Stop();
  CloseHandle(stop_event_);
  CloseHandle(packet_event_);
  render_client_.Release();
  capture_client_.Release();
  audio_client_.Release();
  device_.Release();
}

bool CWasapiCapture::Initialize() {
  if (!TryStart()) {
    std::lock_guard<std::mutex> hold(thread_lock_);
    if (!stopping_) {
      reopen_running_ = true;
      reopen_thread_ = std::thread(&CWasapiCapture::ReopenThread, this);
    }
  }
  return true;
}

bool CWasapiCapture::TryStart() {
  const char* failure = nullptr;
  // The reason is carried to here and not shown: retrying is silent. The answer is whether
  // this attempt started the capture thread, not the running flag read later: a capture
  // thread that fails at once hands over to a new reopen thread itself, and the reopen thread
  // that started it must then end, not try again beside it.
  return Open(&failure);
}

bool CWasapiCapture::Open(const char** failure) {
  com::ScopedComPtr<IMMDeviceEnumerator> enumerator;
  if (!Check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                              IID_IMMDeviceEnumerator, enumerator.ReceiveVoid()),
             "Failed to create enumerator", failure))
    return false;
  device_.Release();
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device_.Receive())) ||
      !device_)
    return false;
  return InitializeClient(failure) && PrepareSilentRender(failure) && StartCapture(failure);
}

bool CWasapiCapture::InitializeClient(const char** failure) {
  audio_client_.Release();
  if (!Check(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, audio_client_.ReceiveVoid()),
             "Failed to activate client context", failure))
    return false;
  WAVEFORMATEX* mix = nullptr;
  const HRESULT hr = audio_client_->GetMixFormat(&mix);
  ScopedMixFormat mix_format(mix);
  if (!Check(hr, "Failed to get mix format", failure) || !mix_format) return false;
  const std::optional<WAVEFORMATEXTENSIBLE> format = Pcm16LoopbackFormat(*mix_format);
  if (!format) {
    *failure = "Failed to get mix format";
    return false;
  }
  sample_rate_ = static_cast<int>(
      std::min<DWORD>(format->Format.nSamplesPerSec, std::numeric_limits<int>::max()));
  channels_ = format->Format.nChannels;
  return Check(audio_client_->Initialize(
                   AUDCLNT_SHAREMODE_SHARED,
                   AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                   kBufferDuration, 0, &format->Format, nullptr),
               "Failed to get initialize audio client", failure);
}

bool CWasapiCapture::PrepareSilentRender(const char** failure) {
  // A silent render stream on the same endpoint, filled but never started: the system's
  // loopback streams keep delivering packets while nothing else plays.
  com::ScopedComPtr<IAudioClient> render;
  if (!Check(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, render.ReceiveVoid()),
             "Failed to activate client context", failure))
    return false;
  WAVEFORMATEX* mix = nullptr;
  const HRESULT hr = render->GetMixFormat(&mix);
  ScopedMixFormat mix_format(mix);
  if (!Check(hr, "Failed to get mix format", failure) || !mix_format) return false;
  if (!Check(render->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kBufferDuration, 0, mix_format.get(),
                                nullptr),
             "Failed to get initialize audio client", failure))
    return false;
  UINT32 frames = 0;
  if (!Check(render->GetBufferSize(&frames), "Failed to get buffer size", failure)) return false;
  render_client_.Release();
  if (!Check(render->GetService(IID_IAudioRenderClient, render_client_.ReceiveVoid()),
             "Failed to get render client", failure))
    return false;
  BYTE* data = nullptr;
  if (!Check(render_client_->GetBuffer(frames, &data), "Failed to get buffer", failure) || !data)
    return false;
  std::memset(data, 0, static_cast<size_t>(mix_format->nBlockAlign) * frames);
  render_client_->ReleaseBuffer(frames, 0);
  return true;
}

bool CWasapiCapture::StartCapture(const char** failure) {
  capture_client_.Release();
  if (!Check(audio_client_->GetService(IID_IAudioCaptureClient, capture_client_.ReceiveVoid()),
             "Failed to create capture context", failure))
    return false;
  if (!Check(audio_client_->SetEventHandle(packet_event_), "Failed to set event handle", failure))
    return false;
  // The stream starts before the thread, so that once the thread runs nothing but the thread
  // touches the clients.
  stream_opened_ = true;
  audio_client_->Start();
  capture_running_ = true;
  std::lock_guard<std::mutex> hold(thread_lock_);
  if (!stopping_) {
    try {
      capture_thread_ = std::thread(&CWasapiCapture::CaptureThread, this);
      return true;
    } catch (const std::system_error&) {
    }
  }
  audio_client_->Stop();
  capture_running_ = false;
  *failure = "Failed to create capture thread";
  return false;
}

void CWasapiCapture::CaptureThread() {
  com::ScopedCOMInitializer apartment(com::ScopedCOMInitializer::kMTA);
  // The packet event first: when both are signalled, what is ready is taken first.
  const HANDLE events[] = {packet_event_, stop_event_};
  bool failed = false;
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, kCaptureWaitMs);
    if (woken != WAIT_OBJECT_0 && woken != WAIT_TIMEOUT) break;
    if (!DrainPackets()) {
      failed = true;
      break;
    }
  }
  audio_client_->Stop();
  capture_running_ = false;
  if (failed) HandOverToReopenThread();
}

bool CWasapiCapture::DrainPackets() {
  for (;;) {
    UINT32 next = 0;
    if (FAILED(capture_client_->GetNextPacketSize(&next))) return false;
    if (next == 0) return true;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
    const HRESULT hr = capture_client_->GetBuffer(&data, &frames, &flags, &position, nullptr);
    if (FAILED(hr)) return false;
    // A success without a packet (the buffer ran empty after all).
    if (hr != S_OK || !data) return true;
    ReportFormatIfNew(frames);
    const int64_t bytes = static_cast<int64_t>(frames) * channels_ * 2;
    // Packets drained in one go were captured one after the other: each has its own time.
    observer_->OnWasapiAudioReceived(
        data, static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max())),
        StampPacket(frames, bytes, position), 0.0);
    capture_client_->ReleaseBuffer(frames);
  }
}

base::TimeTicks CWasapiCapture::StampPacket(UINT32 frames, int64_t bytes, UINT64 position) {
  const base::TimeTicks now = base::TimeTicks::Now();
  const bool opened = stream_opened_;
  const UINT64 expected = next_position_;
  stream_opened_ = false;
  next_position_ = position + frames;
  // A stream opened anew (the device went, or changed) counts from 0 again: how much it
  // missed nobody counted.
  if (opened) return clock_.StampAfterGap(now, bytes, std::nullopt);
  // The position is the stream's own count of the frames it captured: a packet further on
  // than where the one before ended follows sound the stream lost.
  if (position <= expected) return clock_.Stamp(now, bytes);
  const int64_t block = std::max(1, channels_ * 2);
  const uint64_t lost_frames = std::min<uint64_t>(
      position - expected, static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / block));
  return clock_.StampAfterGap(now, bytes,
                              clock_.DurationOf(static_cast<int64_t>(lost_frames) * block));
}

void CWasapiCapture::ReportFormatIfNew(UINT32 frames) {
  // Again after a reopen that brought another rate or channel count, so that nobody mixes the
  // new packets as the old format.
  if (sample_rate_ == reported_sample_rate_ && channels_ == reported_channels_) return;
  reported_sample_rate_ = sample_rate_;
  reported_channels_ = channels_;
  // A reopen in the same format keeps the count, and goes on after the gap it left.
  clock_ = AudioCaptureClock(sample_rate_, channels_ * 2);
  ResetToDeviceFormat(&settings_, channels_, sample_rate_, 16,
                      static_cast<int>(std::min<UINT32>(frames, std::numeric_limits<int>::max())));
  observer_->OnWasapiAudoInitialized(settings_);
}

void CWasapiCapture::HandOverToReopenThread() {
  std::thread previous;
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    if (stopping_) return;
    previous = std::move(reopen_thread_);
  }
  // The reopen thread that opened this capture ends right after it; it is joined before a new
  // one takes over the clients.
  if (previous.joinable()) previous.join();
  std::lock_guard<std::mutex> hold(thread_lock_);
  if (stopping_) return;
  reopen_running_ = true;
  try {
    reopen_thread_ = std::thread(&CWasapiCapture::ReopenThread, this);
  } catch (const std::system_error&) {
    reopen_running_ = false;
  }
}

void CWasapiCapture::ReopenThread() {
  // It makes the device enumerator, so it lives in the multithreaded apartment.
  com::ScopedCOMInitializer apartment(com::ScopedCOMInitializer::kMTA);
  std::thread previous;
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    previous = std::move(capture_thread_);
  }
  // The capture thread that failed and started this one has nothing left to do but end.
  if (previous.joinable()) previous.join();
  while (WaitForSingleObject(stop_event_, kReopenWaitMs) == WAIT_TIMEOUT) {
    if (TryStart()) break;
  }
  reopen_running_ = false;
}

void CWasapiCapture::Stop() {
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    stopping_ = true;
  }
  SetEvent(stop_event_);
  OnStopSignalled();
  // No thread starts another once stopping is set, so these are all there will be; a thread
  // taken out of its slot by another is joined by that one.
  for (;;) {
    std::thread reopen, capture;
    {
      std::lock_guard<std::mutex> hold(thread_lock_);
      reopen = std::move(reopen_thread_);
      capture = std::move(capture_thread_);
    }
    if (!reopen.joinable() && !capture.joinable()) break;
    if (reopen.joinable()) reopen.join();
    if (capture.joinable()) capture.join();
  }
  ResetEvent(stop_event_);
}

bool CWasapiCapture::SetMixLevel(double /*level*/) { return false; }
double CWasapiCapture::GetMixLevel() { return 0.0; }
bool CWasapiCapture::SetGain(double /*gain*/) { return false; }
void CWasapiCapture::SetEqualizer(int /*mode*/) {}

}  // namespace media
