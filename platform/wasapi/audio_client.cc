/*
 * Implements the IAudioClient calls on top of one stream of an endpoint. Initialize opens either a
 * render or a loopback stream, and the later calls work on whichever is set. With the event flag,
 * SetEventHandle has to come before Start; GetService then hands out the object for the data
 * itself. lock_ guards the stream pointers, flags_ and event_, and Start and Stop let go of it
 * before they switch the stream. The format and period queries work without Initialize.
 */
#include "platform/wasapi/audio_client.h"

#include <algorithm>

#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/capture_client.h"
#include "platform/wasapi/core_audio_faults.h"
#include "platform/wasapi/render_client.h"
#include "platform/wasapi/wave_format_conversion.h"
#include "platform/winstub/sync_api.h"

namespace wasapi {

namespace {

// REFERENCE_TIME counts 100-ns units, so 10 ms is 100000.
constexpr REFERENCE_TIME kPeriod = audio_bus::kPeriodMilliseconds * 10000LL;
// 3 ms, reported by GetDevicePeriod only; streams are still served every kPeriod.
constexpr REFERENCE_TIME kMinimumPeriod = 30000;

}  // namespace

AudioClient::AudioClient(std::shared_ptr<audio_bus::Endpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

AudioClient::~AudioClient() {
  // Stop turns back with an error once the endpoint is removed, so the streams are stopped
  // directly here. Dropping the pointer would not be enough at once, as a Tick in progress can
  // still hold the stream.
  if (render_) render_->SetStarted(false);
  if (loopback_) loopback_->SetStarted(false);
}

void* AudioClient::CastTo(REFIID iid) {
  return iid == IID_IAudioClient ? static_cast<IAudioClient*>(this) : nullptr;
}

// The caller holds lock_. Removal is tested first, so a client of a removed endpoint hears of the
// lost device even if it was never initialized.
HRESULT AudioClient::CheckUsable() const {
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!render_ && !loopback_) return AUDCLNT_E_NOT_INITIALIZED;
  return S_OK;
}

bool AudioClient::started() const {
  return (render_ && render_->started()) || (loopback_ && loopback_->started());
}

// A call that fails leaves both stream pointers null, so the client can try again, for example
// with another format.
HRESULT AudioClient::Initialize(AUDCLNT_SHAREMODE share_mode, DWORD stream_flags,
                                REFERENCE_TIME buffer_duration, REFERENCE_TIME /*periodicity*/,
                                const WAVEFORMATEX* format, LPCGUID /*session*/) {
  std::lock_guard<std::mutex> hold(lock_);
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (render_ || loopback_) return AUDCLNT_E_ALREADY_INITIALIZED;
  if (share_mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
  if (!format) return E_POINTER;
  if (buffer_duration < 0) return E_INVALIDARG;
  const std::optional<audio_bus::StreamFormat> stream = ReadStreamFormat(format);
  if (!stream) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  const bool loopback = stream_flags & AUDCLNT_STREAMFLAGS_LOOPBACK;
  const bool converts = stream_flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;
  const audio_bus::StreamFormat& mix = endpoint_->mix_format();
  // A loopback stream must match the mix even with the convert flag, because Deliver copies the
  // mix sample by sample and changes neither rate nor channels. The sample type may differ in both
  // directions, since each sample is converted on its way.
  if ((loopback || !converts) &&
      (stream->sample_rate != mix.sample_rate || stream->channels != mix.channels))
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  // The buffer has room for at least two periods whatever was asked: a duration of 0 becomes
  // 200000 units, which at 48 kHz is 200000 * 48000 / 10000000 = 960 frames.
  const REFERENCE_TIME duration =
      std::clamp<REFERENCE_TIME>(buffer_duration, 2 * kPeriod, kMaxBufferDuration);
  const size_t frames = static_cast<size_t>(duration * stream->sample_rate / 10000000);
  flags_ = stream_flags;
  if (loopback)
    loopback_ = endpoint_->OpenLoopbackStream(*stream, frames);
  else
    render_ = endpoint_->OpenRenderStream(*stream, frames);
  // The endpoint can be removed after the check at the top; opening then returns null.
  if (!render_ && !loopback_) return AUDCLNT_E_DEVICE_INVALIDATED;
  return S_OK;
}

HRESULT AudioClient::GetBufferSize(UINT32* frames) {
  if (!frames) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  *frames = static_cast<UINT32>(render_ ? render_->capacity_frames() : loopback_->capacity_frames());
  return S_OK;
}

HRESULT AudioClient::GetStreamLatency(REFERENCE_TIME* latency) {
  if (!latency) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  *latency = kPeriod;
  return S_OK;
}

// For a render stream this is what still waits to be played, so the client may write the buffer
// size less this: 480 of 960 frames leave room for 480. For a loopback stream it is what waits to
// be read.
HRESULT AudioClient::GetCurrentPadding(UINT32* frames) {
  if (!frames) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  *frames = static_cast<UINT32>(render_ ? render_->queued_frames() : loopback_->queued_frames());
  return S_OK;
}

HRESULT AudioClient::IsFormatSupported(AUDCLNT_SHAREMODE share_mode, const WAVEFORMATEX* format,
                                       WAVEFORMATEX** closest) {
  // Cleared before any check, so that every early return leaves it null.
  if (closest) *closest = nullptr;
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (!format) return E_POINTER;
  const std::optional<audio_bus::StreamFormat> stream = ReadStreamFormat(format);
  if (share_mode != AUDCLNT_SHAREMODE_SHARED || !stream) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  const audio_bus::StreamFormat& mix = endpoint_->mix_format();
  // 16-bit samples at the mix's rate and channel count are accepted as well, since the sample type
  // is not compared.
  if (stream->sample_rate == mix.sample_rate && stream->channels == mix.channels) return S_OK;
  if (closest) *closest = CreateMixFormat(mix, endpoint_->extensible());
  // S_FALSE is a success code, so FAILED does not catch it. Initialize may still take such a
  // format for a render stream that asks for conversion, a flag this call does not receive.
  return S_FALSE;
}

HRESULT AudioClient::GetMixFormat(WAVEFORMATEX** format) {
  if (!format) return E_POINTER;
  *format = nullptr;
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  // The replacement changes only what this call reports; Initialize and IsFormatSupported keep
  // comparing with the endpoint's own mix format.
  if (WAVEFORMATEX* replaced = CoreAudioFaults::Get().MixFormat()) {
    *format = replaced;
    return S_OK;
  }
  *format = CreateMixFormat(endpoint_->mix_format(), endpoint_->extensible());
  return *format ? S_OK : E_OUTOFMEMORY;
}

HRESULT AudioClient::GetDevicePeriod(REFERENCE_TIME* default_period,
                                     REFERENCE_TIME* minimum_period) {
  // Either pointer may be null, but not both.
  if (!default_period && !minimum_period) return E_POINTER;
  if (endpoint_->removed()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (default_period) *default_period = kPeriod;
  if (minimum_period) *minimum_period = kMinimumPeriod;
  return S_OK;
}

HRESULT AudioClient::Start() {
  std::shared_ptr<audio_bus::RenderStream> render;
  std::shared_ptr<audio_bus::LoopbackStream> loopback;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const HRESULT hr = CheckUsable();
    if (FAILED(hr)) return hr;
    if (started()) return AUDCLNT_E_NOT_STOPPED;
    // Without a handle nothing would wake a client that waits for its event.
    if ((flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) && !event_)
      return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    render = render_;
    loopback = loopback_;
  }
  // Outside the lock: starting may start the bus clock.
  if (render) render->SetStarted(true);
  if (loopback) loopback->SetStarted(true);
  return S_OK;
}

// What is queued stays queued, so a later Start goes on from there; Reset is what discards it.
HRESULT AudioClient::Stop() {
  std::shared_ptr<audio_bus::RenderStream> render;
  std::shared_ptr<audio_bus::LoopbackStream> loopback;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const HRESULT hr = CheckUsable();
    if (FAILED(hr)) return hr;
    // Stopping a stopped client is no error: S_FALSE still passes SUCCEEDED.
    if (!started()) return S_FALSE;
    render = render_;
    loopback = loopback_;
  }
  // Switching the stream calls into AudioBus, so this too waits until lock_ is released; the local
  // pointers keep the stream alive meanwhile.
  if (render) render->SetStarted(false);
  if (loopback) loopback->SetStarted(false);
  return S_OK;
}

HRESULT AudioClient::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  // The queue is cleared only while stopped, so the clock is not meant to be using it. A loopback
  // packet the client still holds survives the clear, and capture positions count on rather than
  // restart.
  if (started()) return AUDCLNT_E_NOT_STOPPED;
  if (render_) render_->Clear();
  if (loopback_) loopback_->Clear();
  return S_OK;
}

HRESULT AudioClient::SetEventHandle(HANDLE event) {
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  if (!(flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK)) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
  if (!event || event == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  // Start looks for this handle when the event flag is set. A second call replaces both the handle
  // and the callback.
  event_ = event;
  // The bus signals the event after every period; a handle closed since then is refused by
  // SetEvent and nothing else happens.
  auto signal = [event] { SetEvent(event); };
  // The callback captures the handle's value and not this object, because the clock can still run
  // a callback it collected before the client went away.
  if (render_) render_->SetPeriodCallback(signal);
  if (loopback_) loopback_->SetPacketCallback(signal);
  return S_OK;
}

// The service has to fit the stream's direction: capture needs a loopback stream, render a render
// stream. Each successful request makes a new object around the same stream.
HRESULT AudioClient::GetService(REFIID iid, void** service) {
  if (!service) return E_POINTER;
  *service = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  const HRESULT hr = CheckUsable();
  if (FAILED(hr)) return hr;
  if (iid == IID_IAudioCaptureClient) {
    if (!loopback_) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    com::ScopedComPtr<IAudioCaptureClient> capture(new CaptureClient(this, endpoint_, loopback_));
    // QueryInterface gives the caller a reference of its own; the local pointer serves only this
    // scope.
    return capture->QueryInterface(iid, service);
  }
  if (iid == IID_IAudioRenderClient) {
    if (!render_) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    com::ScopedComPtr<IAudioRenderClient> render(new RenderClient(this, endpoint_, render_));
    return render->QueryInterface(iid, service);
  }
  return E_NOINTERFACE;
}

}  // namespace wasapi
